#pragma once
// The one error of the data layer: the database's number and description and
// the statement that failed, and what kind of failure it is. The number and
// the description are for the clerk's box; the code that decides what to do
// next asks the kind, which the driver that knows its database's numbers
// stamps where the error is raised. Never holds a password.
#include <stdexcept>
#include <string>

namespace tq {

enum class DbFailureKind {
  Other,
  // A deadlock, a lock wait that timed out, or a cluster node that certified
  // another transaction first: the class is rolled back and may be run again.
  Conflict,
  // The statement ran past its time-out and was cancelled, or its reply did
  // not come in time.
  TimeOut,
  // Another writer holds the database file (SQLite) and did not let go in time.
  Busy,
  // The connection to the database or the tier is gone or stopped answering:
  // every later statement on it fails the same way.
  ConnectionLost,
  // The statement was not carried out because it is not allowed: the tier
  // refused the request, or the database refused the account the right.
  Refused,
};

class DbError : public std::runtime_error {
 public:
  DbError(long number, std::string description, std::string statement, DbFailureKind kind = DbFailureKind::Other)
      : std::runtime_error(description),
        number_(number),
        description_(std::move(description)),
        statement_(std::move(statement)),
        kind_(kind) {}

  long Number() const { return number_; }
  const std::string& Description() const { return description_; }
  const std::string& Statement() const { return statement_; }
  DbFailureKind Kind() const { return kind_; }

 private:
  long number_;
  std::string description_;
  std::string statement_;
  DbFailureKind kind_;
};

}  // namespace tq
