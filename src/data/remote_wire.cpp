/*
 * Turns the remote mode's requests and replies into JSON texts and back, and builds and takes
 * apart the envelope that seals a protocol 2 request. The functions keep no state between calls:
 * the sender's half writes a body, the receiver's half reads it into a struct. The reading side
 * goes through ParseObject and the typed field helpers, which raise WireFault on a wrong form. In
 * a reply, FailureIn is asked first, and the fields of success are read only when it finds no
 * error. Both halves use the same name constants, so a change to one changes writer and reader
 * together.
 */
#include "data/remote_wire.h"

#include <charconv>
#include <utility>

#include "data/http_status.h"
#include "data/request_auth.h"
#include "data/wire_json.h"

namespace tq::wire {
namespace {

using json = Json;

// Field names, each written once.
constexpr const char* kText = "text";
constexpr const char* kKey = "key";
constexpr const char* kLease = "lease";
constexpr const char* kLeaseBranch = "branch";
constexpr const char* kLeaseClassNo = "class_no";
constexpr const char* kLeaseFeeYm = "fee_ym";
constexpr const char* kLeaseIdField = "id";
constexpr const char* kError = "error";
constexpr const char* kNumber = "number";
constexpr const char* kDescription = "description";
constexpr const char* kKind = "kind";
constexpr const char* kCarriedOut = "carried_out";
constexpr const char* kRows = "rows";
constexpr const char* kGranted = "granted";
constexpr const char* kLeaseId = "lease_id";
constexpr const char* kLeaseUntil = "lease_until";
constexpr const char* kHolder = "holder";
constexpr const char* kReleased = "released";
constexpr const char* kHmac = "hmac";
constexpr const char* kReads = "reads";
constexpr const char* kReadName = "name";
constexpr const char* kReadArguments = "arguments";
constexpr const char* kAnswers = "answers";
constexpr const char* kKeyBranch = "key_branch";

// RunLeaseClaimText refuses parts that hold this character, so ReadRunLeaseClaim can split at it
// without any escaping.
constexpr char kClaimSeparator = '\t';

// The kinds of failure by their names on the wire.
constexpr std::pair<DbFailureKind, const char*> kKindNames[] = {
    {DbFailureKind::Other, "other"},
    {DbFailureKind::Conflict, "conflict"},
    {DbFailureKind::TimeOut, "time_out"},
    {DbFailureKind::Busy, "busy"},
    {DbFailureKind::ConnectionLost, "connection_lost"},
    {DbFailureKind::Refused, "refused"},
};

// JSON null becomes an empty optional, which stays apart from the empty text "". Numbers and truth
// values are refused, since RowsJson writes a value as a text or null only.
DbValue ValueOf(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw WireFault("a value that is neither null nor a text");
  return value.get<std::string>();
}

// Rows need not be of one length here: each keeps as many values as its list held. An empty list
// gives no rows and is no fault.
std::vector<DbRow> RowsOf(const json& rows) {
  if (!rows.is_array()) throw WireFault("no \"rows\" list");
  std::vector<DbRow> result;
  result.reserve(rows.size());
  for (const json& row : rows) {
    if (!row.is_array()) throw WireFault("a row that is not a list");
    DbRow values;
    values.reserve(row.size());
    for (const json& value : row) values.push_back(ValueOf(value));
    result.push_back(std::move(values));
  }
  return result;
}

// The inverse of RowsOf: a row of "7" and an absent value becomes ["7",null].
json RowsJson(const std::vector<DbRow>& rows) {
  json list = json::array();
  for (const DbRow& row : rows) {
    json values = json::array();
    for (const DbValue& value : row) {
      if (value) {
        values.push_back(*value);
      } else {
        // An absent value keeps its place as null; leaving it out would move the later columns of
        // the row forward.
        values.push_back(nullptr);
      }
    }
    list.push_back(std::move(values));
  }
  return list;
}

}  // namespace

const char* KindName(DbFailureKind kind) {
  for (const auto& [known, name] : kKindNames) {
    if (known == kind) return name;
  }
  // Reached by a kind that has no entry in kKindNames, so a kind added to the enum travels as
  // "other" until it is entered there.
  return "other";
}

std::optional<DbFailureKind> FailureKindNamed(std::string_view name) {
  for (const auto& [kind, known] : kKindNames) {
    if (name == known) return kind;
  }
  // No kind rather than Other: ClerkErrorOf can then still judge the failure by its number and the
  // http status.
  return std::nullopt;
}

namespace {

bool HoldsLineBreakOrTab(std::string_view text) {
  return text.find_first_of("\t\r\n") != std::string_view::npos;
}

}  // namespace

std::string RequestBody(const SignedRequest& request) {
  json body = {{kText, request.signedText}};
  // The field is left out when there is no key, and ReadRequest then gives an empty optional. A
  // key that is an empty text is still sent, as "".
  if (request.connectionKey) body[kKey] = *request.connectionKey;
  if (request.lease) {
    body[kLease] = {{kLeaseBranch, request.lease->key.branch},
                    {kLeaseClassNo, request.lease->key.classNo},
                    {kLeaseFeeYm, request.lease->key.feeYm},
                    {kLeaseIdField, request.lease->leaseId}};
  }
  return Dump(body);
}

SignedRequest ReadRequest(std::string_view body) {
  const json document = ParseObject(body);
  SignedRequest request;
  request.signedText = TextField(document, kText);
  // Absent is allowed, but a field that is there must be a text: "key": null raises WireFault.
  if (document.contains(kKey)) request.connectionKey = TextField(document, kKey);
  if (document.contains(kLease)) {
    // The document is const, and operator[] on a const JSON object must not be asked for a missing
    // name, so the contains test has to come first.
    const json& lease = document[kLease];
    if (!lease.is_object()) throw WireFault("\"lease\" is not an object");
    request.lease = HeldRunLease{{TextField(lease, kLeaseBranch), TextField(lease, kLeaseClassNo),
                                  TextField(lease, kLeaseFeeYm)},
                                 TextField(lease, kLeaseIdField)};
    if (!IsLeaseId(request.lease->leaseId)) throw WireFault("not a lease id");
  }
  return request;
}

std::string RunLeaseClaimText(const ClassMonthKey& key, const std::string& holder) {
  // The holder is tested like the parts of the key: a tab in any of the four would shift the
  // fields when the claim is split again. Empty parts pass here, though ReadRunLeaseClaim accepts
  // only an empty holder.
  for (const std::string* part : {&key.branch, &key.classNo, &key.feeYm, &holder}) {
    if (HoldsLineBreakOrTab(*part)) throw WireFault("a lease claim cannot hold a tab or a line end");
  }
  std::string text = key.branch;
  text += kClaimSeparator;
  text += key.classNo;
  text += kClaimSeparator;
  text += key.feeYm;
  text += kClaimSeparator;
  text += holder;
  return text;
}

// Gives nullopt, not a WireFault, for a text that is not a claim, so the caller must test the
// result.
std::optional<RunLeaseClaim> ReadRunLeaseClaim(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Each round takes the piece up to the next tab, and the last round takes the rest. Three tabs
  // thus give four parts: "A", "101", "11409", "PC7" from those words joined by tabs. A tab at the
  // very end gives an empty last part.
  for (;;) {
    const size_t tab = text.find(kClaimSeparator, start);
    parts.emplace_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // A fifth part is refused rather than joined to the holder. The holder, parts[3], may be empty;
  // branch, class and month may not.
  if (parts.size() != 4 || parts[0].empty() || parts[1].empty() || parts[2].empty()) return std::nullopt;
  for (const std::string& part : parts) {
    if (part.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  }
  return RunLeaseClaim{{parts[0], parts[1], parts[2]}, parts[3]};
}

// Lease ids and request IDs share one form, so a change to IsRequestId changes which leases are
// accepted as well.
bool IsLeaseId(std::string_view text) { return IsRequestId(text); }

std::string HealthBody(std::string_view version) {
  json capabilities = json::array();
  for (const std::string_view path : {kReadPath, kRunClassPath, kRunClassesPath, kRunStoppedPath}) {
    // Drops the leading slash: "/run_class" is told as "run_class".
    capabilities.push_back(std::string(path.substr(1)));
  }
  return Dump(json{{"status", "ok"}, {"version", std::string(version)}, {"capabilities", std::move(capabilities)}});
}

std::string FailureBody(const Failure& failure) { return Dump(json{{kError, ErrorObject(failure)}}); }

std::string ExecutionReplyBody(bool carriedOut) { return Dump(json{{kCarriedOut, carriedOut}}); }

// Sends both fields; ReadExecutionReply finds "error" first and then does not read "carried_out".
std::string ExecutionFailureBody(const Failure& failure) {
  return Dump(json{{kCarriedOut, false}, {kError, ErrorObject(failure)}});
}

std::string QueryReplyBody(const std::vector<DbRow>& rows) { return Dump(json{{kRows, RowsJson(rows)}}); }

// The two answers have different fields: a granted lease tells its id and end, a refused one only
// who holds it. ReadLeaseReply chooses by "granted" in the same way.
std::string LeaseReplyBody(const RunLease& lease, long long leaseUntil) {
  if (lease.granted) return Dump(json{{kGranted, true}, {kLeaseId, lease.leaseId}, {kLeaseUntil, leaseUntil}});
  return Dump(json{{kGranted, false}, {kHolder, lease.holder}});
}

std::string ReleaseReplyBody(bool released) { return Dump(json{{kReleased, released}}); }

ExecutionReply ReadExecutionReply(std::string_view body) {
  const json reply = ParseObject(body);
  ExecutionReply result;
  result.failure = FailureIn(reply);
  // A reply with neither an error nor "carried_out" raises WireFault, so it is never taken for a
  // plain "not carried out".
  if (!result.failure) result.carriedOut = TruthField(reply, kCarriedOut);
  return result;
}

QueryReply ReadQueryReply(std::string_view body) {
  const json reply = ParseObject(body);
  QueryReply result;
  result.failure = FailureIn(reply);
  if (result.failure) return result;
  const auto rows = reply.find(kRows);
  if (rows == reply.end()) throw WireFault("no \"rows\" list");
  result.rows = RowsOf(*rows);
  return result;
}

LeaseReply ReadLeaseReply(std::string_view body) {
  const json reply = ParseObject(body);
  LeaseReply result;
  result.failure = FailureIn(reply);
  if (result.failure) return result;
  result.lease.granted = TruthField(reply, kGranted);
  if (result.lease.granted) {
    result.lease.leaseId = TextField(reply, kLeaseId);
    if (!IsLeaseId(result.lease.leaseId)) throw WireFault("not a lease id");
    const auto until = reply.find(kLeaseUntil);
    // The end of the lease is optional: when it is missing or no whole number, leaseUntil stays 0
    // and the lease still counts as granted.
    if (until != reply.end() && until->is_number_integer()) result.leaseUntil = until->get<long long>();
  } else {
    result.lease.holder = TextField(reply, kHolder);
  }
  return result;
}

ReleaseReply ReadReleaseReply(std::string_view body) {
  const json reply = ParseObject(body);
  ReleaseReply result;
  result.failure = FailureIn(reply);
  if (!result.failure) result.released = TruthField(reply, kReleased);
  return result;
}

std::string AuthenticatedRequestBody(const AuthenticatedRequest& request) {
  return Dump(json{{kText, request.signedText}, {kHmac, request.hmac}});
}

AuthenticatedRequest ReadAuthenticatedRequest(std::string_view body) {
  const json document = ParseObject(body);
  AuthenticatedRequest request{TextField(document, kText), TextField(document, kHmac)};
  if (request.hmac.size() != 64) throw WireFault("\"hmac\" is not 64 hexadecimal digits");
  return request;
}

// Fills the request ID and the time only. The branch stays empty, which elsewhere means a request
// for none.
RequestStamp ReadRequestStamp(std::string_view text) {
  const json document = ParseObject(text);
  RequestStamp stamp;
  stamp.requestId = TextField(document, kRequestIdField);
  if (!IsRequestId(stamp.requestId)) throw WireFault("\"request_id\" is not 32 hexadecimal digits");
  const auto time = document.find(kTimeField);
  // A time sent as a text, such as "1000", or with a fraction is refused, not converted.
  if (time == document.end() || !time->is_number_integer()) throw WireFault("no whole number \"time\"");
  stamp.time = time->get<long long>();
  return stamp;
}

std::string ReadsBody(const std::vector<ReadAsked>& reads) {
  json list = json::array();
  for (const ReadAsked& read : reads) list.push_back({{kReadName, read.name}, {kReadArguments, read.arguments}});
  return Dump(json{{kReads, std::move(list)}});
}

// One malformed read refuses the whole request, since the fault leaves before anything is
// returned. An empty "reads" list is accepted and gives no reads.
std::vector<ReadAsked> ReadReadsBody(std::string_view body) {
  const json document = ParseObject(body);
  const auto reads = document.find(kReads);
  if (reads == document.end() || !reads->is_array()) throw WireFault("no \"reads\" list");
  std::vector<ReadAsked> asked;
  for (const json& read : *reads) {
    if (!read.is_object()) throw WireFault("a read that is not an object");
    ReadAsked one{TextField(read, kReadName), {}};
    const auto arguments = read.find(kReadArguments);
    if (arguments == read.end() || !arguments->is_array()) throw WireFault("a read without its \"arguments\" list");
    for (const json& argument : *arguments) {
      if (!argument.is_string()) throw WireFault("an argument that is not a text");
      one.arguments.push_back(argument.get<std::string>());
    }
    asked.push_back(std::move(one));
  }
  return asked;
}

// Answers carry no name or number, so the caller must give them in the order the reads were asked.
// A failed read takes its place in the list with an "error" instead of "rows", and the others keep
// their rows.
std::string ReadsReplyBody(const std::vector<ReadAnswer>& answers, const std::string& keyBranch) {
  json list = json::array();
  for (const ReadAnswer& answer : answers) {
    if (answer.failure) {
      list.push_back({{kError, ErrorObject(*answer.failure)}});
    } else {
      list.push_back({{kRows, RowsJson(answer.rows)}});
    }
  }
  return Dump(json{{kAnswers, std::move(list)}, {kKeyBranch, keyBranch}});
}

ReadsReply ReadReadsReply(std::string_view body) {
  const json reply = ParseObject(body);
  ReadsReply result;
  // An error at the top means the whole request was refused, and no answers are looked for. An
  // error inside one answer, read below, concerns that read alone.
  result.failure = FailureIn(reply);
  if (result.failure) return result;
  const auto answers = reply.find(kAnswers);
  if (answers == reply.end() || !answers->is_array()) throw WireFault("no \"answers\" list");
  // Absence is kept as nullopt, apart from an empty text, because the two mean different things to
  // the client.
  if (reply.contains(kKeyBranch)) result.keyBranch = TextField(reply, kKeyBranch);
  for (const json& answer : *answers) {
    if (!answer.is_object()) throw WireFault("an answer that is not an object");
    ReadAnswer read;
    read.failure = FailureIn(answer);
    if (!read.failure) {
      const auto rows = answer.find(kRows);
      if (rows == answer.end()) throw WireFault("an answer without its rows");
      read.rows = RowsOf(*rows);
    }
    result.answers.push_back(std::move(read));
  }
  return result;
}

// The ranges are written out so that the locale plays no part and bytes beyond ASCII are refused.
// "-" is not among them, so no branch code can be mistaken for kNoBranch. Spaces and line ends are
// out too, which keeps the head's fields apart.
bool IsEnvelopeBranch(std::string_view branch) {
  if (branch.empty() || branch.size() > 20) return false;
  for (const char c : branch) {
    const bool fits = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!fits) return false;
  }
  return true;
}

namespace {

// Writes "-" for no branch, because ReadEnvelope refuses an empty field. The head and the HMAC
// both take the branch from here and so agree. The view may point into the stamp, which must
// outlive it.
std::string_view BranchField(const RequestStamp& stamp) {
  return stamp.branch.empty() ? kNoBranch : std::string_view(stamp.branch);
}

// Capital digits are refused, so a digest has one written form and can be compared as text.
bool IsLowerHex(std::string_view text, size_t size) {
  if (text.size() != size) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// The body enters only through its digest, so whoever checks an envelope must also compare the
// digest with the body itself. The path is not in the head: the checker supplies the one the
// request came to, and a different path gives a different HMAC. Changing the order or the
// separators here makes both sides disagree.
std::string EnvelopeHmac(std::string_view requestKey, std::string_view path, const RequestStamp& stamp,
                         std::string_view bodySha256) {
  // One field a line, none of which can hold a line end: no two envelopes
  // cover the same text.
  std::string covered(kEnvelopeMark);
  covered += "\nPOST\n";
  covered += path;
  covered += '\n';
  covered += std::to_string(stamp.time);
  covered += '\n';
  covered += stamp.requestId;
  covered += '\n';
  covered += BranchField(stamp);
  covered += '\n';
  covered += bodySha256;
  return HmacHex(requestKey, covered);
}

// The stamp is written as given, without a test: its request ID and branch must already have the
// forms ReadEnvelope accepts, or the receiver refuses the envelope.
std::string SealedBody(std::string_view requestKey, std::string_view path, const RequestStamp& stamp,
                       std::string_view body) {
  // Computed once and used twice, in the head and under the HMAC, so that the two cannot differ.
  const std::string digest = Sha256Hex(body);
  std::string sealed(kEnvelopeMark);
  sealed += ' ';
  sealed += std::to_string(stamp.time);
  sealed += ' ';
  sealed += stamp.requestId;
  sealed += ' ';
  sealed += BranchField(stamp);
  sealed += ' ';
  sealed += digest;
  sealed += ' ';
  sealed += EnvelopeHmac(requestKey, path, stamp, digest);
  // The first line end closes the head. The body follows unchanged and may hold line ends of its
  // own.
  sealed += '\n';
  sealed += body;
  return sealed;
}

// The space behind the mark is part of the test, so "TQ-ENVELOPE/20" is not taken for this
// protocol. The size is compared first, which keeps the index below within the text.
bool IsEnvelope(std::string_view sent) {
  return sent.size() > kEnvelopeMark.size() && sent.substr(0, kEnvelopeMark.size()) == kEnvelopeMark &&
         sent[kEnvelopeMark.size()] == ' ';
}

Envelope ReadEnvelope(std::string_view sent) {
  if (!IsEnvelope(sent)) throw WireFault("not an envelope of protocol 2");
  const size_t end = sent.find('\n');
  // The position of the line end equals the head's length, so a head of exactly 256 bytes still
  // passes.
  if (end == std::string_view::npos || end > kLongestEnvelopeHead) throw WireFault("no head line");
  // The mark has 13 characters and IsEnvelope found a space behind it, so the line end is at 14 or
  // later and the length, end - 14, cannot go below zero.
  std::string_view head = sent.substr(kEnvelopeMark.size() + 1, end - kEnvelopeMark.size() - 1);
  std::string_view fields[5];
  for (size_t i = 0; i < 5; ++i) {
    const size_t space = head.find(' ');
    // A space must follow fields 0 to 3 and none may follow field 4. Four fields fail at i = 3,
    // where no space is found; six fail at i = 4, where one still is.
    if ((space == std::string_view::npos) != (i == 4)) throw WireFault("not five fields in the head");
    fields[i] = head.substr(0, space);
    // Two spaces in a row, or a space at the start, end here.
    if (fields[i].empty()) throw WireFault("an empty field in the head");
    head = i == 4 ? std::string_view() : head.substr(space + 1);
  }
  Envelope envelope;
  // from_chars refuses what a long long cannot hold.
  const std::string_view time = fields[0];
  const char* last = time.data() + time.size();
  const auto [stop, fault] = std::from_chars(time.data(), last, envelope.stamp.time);
  // In its one written form (no "+", no leading zero), as the HMAC covers it.
  if (fault != std::errc() || stop != last || std::to_string(envelope.stamp.time) != time) {
    // "007" is read as 7, whose written form "7" differs, so it is refused. Otherwise the HMAC,
    // built again from the number, would cover another text than the head showed.
    throw WireFault("no whole number time");
  }
  if (!IsRequestId(fields[1])) throw WireFault("the request ID is not 32 hexadecimal digits");
  envelope.stamp.requestId = std::string(fields[1]);
  // "-" leaves the branch empty, which BranchField turns back into "-" when the HMAC is computed
  // again.
  if (fields[2] != kNoBranch) {
    if (!IsEnvelopeBranch(fields[2])) throw WireFault("not a branch code");
    envelope.stamp.branch = std::string(fields[2]);
  }
  if (!IsLowerHex(fields[3], 64)) throw WireFault("the body's SHA-256 is not 64 hexadecimal digits");
  if (!IsLowerHex(fields[4], 64)) throw WireFault("the HMAC is not 64 hexadecimal digits");
  envelope.bodySha256 = std::string(fields[3]);
  envelope.hmac = std::string(fields[4]);
  // A view into the caller's text, not a copy: that text must live as long as the envelope's body
  // is used. It is empty when nothing follows the head.
  envelope.body = sent.substr(end + 1);
  return envelope;
}

// The kind the tier told wins over number and status. Without one, the number is tried before the
// status: a failure numbered kRemoteTimeoutNumber is a TimeOut even when the status is one that
// http::Refused accepts.
DbError ClerkErrorOf(const Failure& failure, int httpStatus, const std::string& statement) {
  DbFailureKind kind = DbFailureKind::Other;
  if (failure.kind) {
    kind = *failure.kind;
  } else if (failure.number == kRemoteTimeoutNumber) {
    kind = DbFailureKind::TimeOut;
  } else if (http::Refused(httpStatus)) {
    kind = DbFailureKind::Refused;
  }
  return DbError(failure.number, failure.description, statement, kind);
}

// The last argument turns parse exceptions off, so bad JSON comes back as a discarded value and is
// raised as WireFault like other faults of form. Valid JSON that is a list or a bare value is
// refused too.
Json ParseObject(std::string_view body) {
  Json document = Json::parse(body.begin(), body.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) throw WireFault("not a JSON object");
  return document;
}

std::string Dump(const Json& document) { return document.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An empty text passes; a missing field, null or a number raises WireFault.
std::string TextField(const Json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_string()) throw WireFault(std::string("no text field \"") + name + "\"");
  return field->get<std::string>();
}

// A number written with a fraction, even 5.0, is not a whole number here.
long long WholeField(const Json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_number_integer()) {
    throw WireFault(std::string("no whole number \"") + name + "\"");
  }
  return field->get<long long>();
}

bool TruthField(const Json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_boolean()) throw WireFault(std::string("no truth field \"") + name + "\"");
  return field->get<bool>();
}

// Three outcomes: no "error" gives nullopt, a well-formed one gives the failure, and a malformed
// one raises WireFault rather than passing for success.
std::optional<Failure> FailureIn(const Json& reply) {
  const auto error = reply.find(kError);
  if (error == reply.end()) return std::nullopt;
  if (!error->is_object()) throw WireFault("\"error\" is not an object");
  const auto number = error->find(kNumber);
  if (number == error->end() || !number->is_number_integer()) throw WireFault("an error without its number");
  // The kind is read leniently: missing, not a text or an unknown name all give none, while the
  // number and the description are required.
  const auto kind = error->find(kKind);
  return Failure{number->get<long>(), TextField(*error, kDescription),
                 kind != error->end() && kind->is_string() ? FailureKindNamed(kind->get<std::string>()) : std::nullopt};
}

Json ErrorObject(const Failure& failure) {
  Json error = {{kNumber, failure.number}, {kDescription, failure.description}};
  // Left out, not sent as null, when no kind is known; FailureIn then reports none as well.
  if (failure.kind) error[kKind] = KindName(*failure.kind);
  return error;
}

}  // namespace tq::wire
