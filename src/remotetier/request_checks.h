#pragma once
// What the tier checks before a request touches the database: its size,
// its form, the signature of its text, the connection key, and that a
// statement is exactly one data statement.
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/remote_wire.h"
#include "data/statement_signing.h"

namespace tq::tier {

// A refused request: the http status and what the client is told.
class RequestRefused : public std::runtime_error {
 public:
  RequestRefused(int httpStatus, wire::Failure failure)
      : std::runtime_error(failure.description), httpStatus_(httpStatus), failure_(std::move(failure)) {}
  int HttpStatus() const { return httpStatus_; }
  const wire::Failure& Failure() const { return failure_; }

 private:
  int httpStatus_;
  wire::Failure failure_;
};

// The size and the form of a request body. Throws RequestRefused.
wire::SignedRequest ReadCheckedRequest(std::string_view body);

// The text behind the signature, when the signature fits the text and the
// key is the tier's (a tier whose signing file has no key takes any).
// Throws RequestRefused.
std::string VerifiedText(const wire::SignedRequest& request, const SigningFile& signing);

// Throws RequestRefused unless the text is exactly one SELECT, INSERT,
// UPDATE or DELETE statement (a closing ";" allowed) that leaves nothing on
// the pooled connection: no MariaDB comment carried out as code (/*! */,
// /*M! */, /*+ */), no user or session variable (@), no named lock. Other
// statements would leave the connection in a state the next request
// inherits, or lift the statement time-out.
void CheckOneDataStatement(std::string_view statement);

// Compares in a time that does not depend on where the texts differ.
bool SameKey(std::string_view given, std::string_view expected);

}  // namespace tq::tier
