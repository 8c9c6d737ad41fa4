#pragma once
// What the tier checks before a request touches the database: its size,
// its form, the signature of its text, the connection key, and that a
// statement is exactly one data statement.
#include <map>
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

// The keys of the tier's own work: the head office's, of the signing file
// the tier was started with, and each branch's of --branch-keys, by branch
// code (RequestKeyOf).
struct TierKeys {
  std::string headOffice;
  std::map<std::string, std::string> branches;
};

// How the tier takes a request of its own work in: by its keys, and the
// earlier envelope (protocol 1) with the signing file's weights only when
// `earlierForm` is set (a tier started with --raw-statements).
struct RequestDoor {
  const TierKeys& keys;
  const SigningFile* earlierForm = nullptr;
  long long now = 0;
};

// A request that came through the door: its stamp, its body (the
// operation's JSON, not yet read) and the branch whose key signed it
// (empty: the head office's).
struct OpenedRequest {
  wire::RequestStamp stamp;
  std::string body;
  std::string keyBranch;
};

// The checks of every request of the tier's own work, over bytes, before
// any JSON of it is read: its size, its envelope's form, the SHA-256 of
// its body, its HMAC under the key of the branch it is for or the head
// office's (compared in constant time), its time stamp. Throws
// RequestRefused.
OpenedRequest OpenRequest(std::string_view path, std::string_view sent, const RequestDoor& door);

// Throws RequestRefused (-20003) unless the key that signed the request
// reaches the branch: a branch's key its own branch only, and no read
// across branches (an empty `branch`); the head office's every one.
void CheckBranchReached(const OpenedRequest& request, std::string_view branch);

// The requests of the earlier envelope.
// The size and the form of the body. Throws RequestRefused.
wire::AuthenticatedRequest ReadCheckedAuthenticatedRequest(std::string_view body);
// The operation's text behind the signature, when the signature fits the
// text and the HMAC fits the path and the signed text under the signing
// file's key, compared in constant time. Throws RequestRefused.
std::string AuthenticatedText(std::string_view path, const wire::AuthenticatedRequest& request,
                              const SigningFile& signing);
// Throws RequestRefused unless the time stamp lies within
// wire::kRequestTimeWindowSeconds of `now`.
void CheckTimeStamp(const wire::RequestStamp& stamp, long long now);
// A refusal of the text's form.
[[noreturn]] void RefuseForm(const std::string& what);

}  // namespace tq::tier
