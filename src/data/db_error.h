#pragma once
// The one error of the data layer: the database's number and description and
// the statement that failed. Never holds a password.
#include <stdexcept>
#include <string>

namespace tq {

class DbError : public std::runtime_error {
 public:
  DbError(long number, std::string description, std::string statement)
      : std::runtime_error(description),
        number_(number),
        description_(std::move(description)),
        statement_(std::move(statement)) {}

  long Number() const { return number_; }
  const std::string& Description() const { return description_; }
  const std::string& Statement() const { return statement_; }

 private:
  long number_;
  std::string description_;
  std::string statement_;
};

}  // namespace tq
