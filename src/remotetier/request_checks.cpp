/*
 * Decides whether a request may go on to the database, and turns each failed check into a
 * RequestRefused with an http status and a wire failure. The tier's own work enters by
 * OpenRequest, whose result names the branch that signed; CheckBranchReached holds that name
 * against the branch the work touches. Bodies that are no envelope fall to OpenEarlierForm, which
 * takes them only when the door has a signing file for them. A signed statement goes through
 * ReadCheckedRequest, VerifiedText and CheckOneDataStatement instead. No state is kept between
 * calls.
 */
#include "remotetier/request_checks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "data/http_status.h"
#include "data/request_auth.h"
#include "data/sql_tokens.h"
#include "common/text_helpers.h"

namespace tq::tier {
namespace {

using http::kBadRequest;
using http::kForbidden;
using http::kTooLarge;
// A signed text is this many characters of signature followed by the text itself, so 12 characters
// carry a text of 2.
constexpr size_t kSignatureLength = 10;

// Never returns, which lets callers such as ReadCheckedRequest end in a refusal without a return
// value.
[[noreturn]] void Refuse(int status, long number, std::string description) {
  throw RequestRefused(status, wire::Failure{number, std::move(description), DbFailureKind::Refused});
}

// The functions a client's statement may not name: a named lock outlives
// the statement on the pooled connection and would block other runs of a
// class. SLEEP is let through: the statement time-out ends it.
constexpr std::string_view kStatefulNames[] = {"GET_LOCK", "RELEASE_LOCK", "RELEASE_ALL_LOCKS"};
constexpr std::string_view kDataStatements[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};

bool Significant(const SqlToken& token) {
  return token.kind != SqlTokenKind::Blank && token.kind != SqlTokenKind::Comment;
}

[[noreturn]] void RefuseStateful(std::string_view what) {
  Refuse(kBadRequest, wire::kStatefulStatement,
         "遠端服務不執行會在連線上留下狀態的指令（" + std::string(what) + "）");
}

// One database's reading of the statement.
void CheckReading(const std::vector<SqlToken>& tokens) {
  // Behind the first ";" only blanks and further ";".
  bool separated = false;
  // The flag is set after the token's own check, so "SELECT 1; ;" passes, while "SELECT 1; SELECT
  // 2" is refused, and so is a comment behind the ";".
  for (const SqlToken& token : tokens) {
    if (separated && token.kind != SqlTokenKind::Blank && !token.IsSymbol(';')) {
      Refuse(kBadRequest, wire::kSeveralStatements, "一次只能執行一個指令，遠端服務不予執行");
    }
    separated = separated || token.IsSymbol(';');
  }
  // Runs before the first word is looked for: Significant counts an executable comment as a token,
  // so a statement opening with one would otherwise be refused as no data statement, which tells
  // the client less.
  for (const SqlToken& token : tokens) {
    if (token.kind == SqlTokenKind::ExecutableComment) RefuseStateful("/*! */ 註解中的指令");
  }
  const auto first = std::find_if(tokens.begin(), tokens.end(), Significant);
  const bool data = first != tokens.end() && first->kind == SqlTokenKind::Word &&
                    std::any_of(std::begin(kDataStatements), std::end(kDataStatements),
                                [&](std::string_view word) { return first->Names(word); });
  // Also reached by an empty text or one of blanks and comments alone; the refusal then names no
  // word, whereas a leading DROP is named in capitals.
  if (!data) {
    std::string word;
    if (first != tokens.end() && first->kind == SqlTokenKind::Word) word = AsciiUpper(first->text);
    Refuse(kBadRequest, wire::kNotADataStatement,
           "遠端服務只執行 SELECT、INSERT、UPDATE、DELETE 指令" + (word.empty() ? std::string() : "，不執行 " + word));
  }
  for (const SqlToken& token : tokens) {
    // A user variable set by SELECT ... INTO @x or @x := ..., a session
    // setting read or set through @@.
    if (token.IsSymbol('@')) RefuseStateful("變數 @");
    // Every token is compared, not just the first, so that a lock function is found in the middle
    // of a SELECT too.
    for (const std::string_view name : kStatefulNames) {
      if (token.Names(name)) RefuseStateful(name);
    }
  }
}

}  // namespace

wire::SignedRequest ReadCheckedRequest(std::string_view body) {
  // Measured before parsing, so that an oversized body costs no parse; a body of exactly the limit
  // passes.
  if (body.size() > wire::kMaxRequestBytes) {
    Refuse(kTooLarge, wire::kRequestTooLarge,
           "要求超過 " + std::to_string(wire::kMaxRequestBytes) + " 位元組，遠端服務不予執行");
  }
  try {
    return wire::ReadRequest(body);
  } catch (const wire::WireFault& fault) {
    Refuse(kBadRequest, wire::kMalformedRequest, std::string("要求格式不正確：") + fault.what());
  }
}

std::string VerifiedText(const wire::SignedRequest& request, const SigningFile& signing) {
  const std::string& signedText = request.signedText;
  // Must come before substr, which throws std::out_of_range when its start lies past the end;
  // exactly ten characters give an empty text.
  if (signedText.size() < kSignatureLength) Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  std::string text = signedText.substr(kSignatureLength);
  if (signedText.compare(0, kSignatureLength, StatementSignature(text, signing.weights)) != 0) {
    Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  }
  // Once the signing file has a key, a request that brings none is refused like one with a wrong
  // key.
  if (!signing.connectionKey.empty() &&
      !(request.connectionKey && SameKey(*request.connectionKey, signing.connectionKey))) {
    Refuse(kForbidden, wire::kKeyMismatch, "連線金鑰不符，遠端服務不予執行");
  }
  return text;
}

void CheckOneDataStatement(std::string_view statement) {
  // Read as each database reads it, so that the check holds in front of
  // either: the clients' statements read alike under both.
  for (const SqlDialect reading : {SqlDialect::MariaDB, SqlDialect::SQLite}) {
    CheckReading(TokenizeSql(statement, reading));
  }
}

bool SameKey(std::string_view given, std::string_view expected) { return SameSecret(given, expected); }

wire::AuthenticatedRequest ReadCheckedAuthenticatedRequest(std::string_view body) {
  if (body.size() > wire::kMaxRequestBytes) {
    Refuse(kTooLarge, wire::kRequestTooLarge,
           "要求超過 " + std::to_string(wire::kMaxRequestBytes) + " 位元組，遠端服務不予執行");
  }
  try {
    return wire::ReadAuthenticatedRequest(body);
  } catch (const wire::WireFault& fault) {
    Refuse(kBadRequest, wire::kMalformedRequest, std::string("要求格式不正確：") + fault.what());
  }
}

// The signature is worked out again from the text, then the HMAC from path and signed text
// together, so a request made for one path does not fit another.
std::string AuthenticatedText(std::string_view path, const wire::AuthenticatedRequest& request,
                              const SigningFile& signing) {
  const std::string& signedText = request.signedText;
  if (signedText.size() < kSignatureLength) Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  std::string text = signedText.substr(kSignatureLength);
  if (signedText.compare(0, kSignatureLength, StatementSignature(text, signing.weights)) != 0) {
    Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  }
  const std::string expected = RequestHmac(RequestKeyOf(signing.weightLine, signing.connectionKey), path, signedText);
  if (!SameSecret(request.hmac, expected)) {
    Refuse(kForbidden, wire::kKeyMismatch, "要求的驗證碼不符（連線金鑰或簽章檔不同，或要求已被更改），遠端服務不予執行");
  }
  return text;
}

// Bounds the stamp on both sides, so a sender's clock running ahead is refused like an old
// request; a stamp exactly on either end passes.
void CheckTimeStamp(const wire::RequestStamp& stamp, long long now) {
  // Compared with the window's ends, which lie near the clock's reading:
  // no difference of two far-apart numbers, which could overflow.
  if (stamp.time < now - wire::kRequestTimeWindowSeconds || stamp.time > now + wire::kRequestTimeWindowSeconds) {
    Refuse(kForbidden, wire::kStaleRequest,
           "要求的時間與遠端服務的時鐘相差超過 " + std::to_string(wire::kRequestTimeWindowSeconds / 60) +
               " 分鐘：舊的要求不再執行；若電腦的時間不對，請校正後再轉檔");
  }
}

namespace {

// Picks only the wording, as status and number are the same. The branch is named when the stamp
// has one and the tier holds branch keys; otherwise a branch's signing file could not be the cure,
// and the general text is given.
[[noreturn]] void RefuseKey(const wire::RequestStamp& stamp, const TierKeys& keys) {
  if (stamp.branch.empty() || keys.branches.empty()) {
    Refuse(kForbidden, wire::kKeyMismatch,
           "要求的驗證碼不符（連線金鑰或簽章檔不同，或要求已被更改），遠端服務不予執行");
  }
  Refuse(kForbidden, wire::kKeyMismatch,
         "要求的驗證碼不符：本電腦的簽章檔不是分校 " + stamp.branch +
             " 的，也不是總校的（或要求已被更改），遠端服務不予執行；請向管理者索取分校 " + stamp.branch + " 的簽章檔");
}

OpenedRequest OpenEarlierForm(std::string_view path, std::string_view sent, const RequestDoor& door) {
  if (door.earlierForm == nullptr) {
    Refuse(kForbidden, wire::kRawStatementsRefused,
           "本遠端服務只接受本版程式的要求（舊版的要求格式須以 --raw-statements 啟動才受理）；請更新本程式後再使用");
  }
  const wire::AuthenticatedRequest request = ReadCheckedAuthenticatedRequest(sent);
  // keyBranch stays empty in this form, so CheckBranchReached treats the request as signed by the
  // head office and lets it reach every branch.
  OpenedRequest opened;
  opened.body = AuthenticatedText(path, request, *door.earlierForm);
  // The stamp lies inside the signed text here, so it is read only once AuthenticatedText has
  // accepted that text.
  try {
    opened.stamp = wire::ReadRequestStamp(opened.body);
  } catch (const wire::WireFault& fault) {
    RefuseForm(fault.what());
  }
  CheckTimeStamp(opened.stamp, door.now);
  return opened;
}

}  // namespace

OpenedRequest OpenRequest(std::string_view path, std::string_view sent, const RequestDoor& door) {
  if (sent.size() > wire::kMaxRequestBytes) {
    Refuse(kTooLarge, wire::kRequestTooLarge,
           "要求超過 " + std::to_string(wire::kMaxRequestBytes) + " 位元組，遠端服務不予執行");
  }
  if (!wire::IsEnvelope(sent)) return OpenEarlierForm(path, sent, door);
  wire::Envelope envelope;
  try {
    envelope = wire::ReadEnvelope(sent);
  } catch (const wire::WireFault& fault) {
    RefuseForm(fault.what());
  }
  // The HMAC below is taken over this digest and not over the body, so the digest is what ties the
  // body to the key.
  const std::string digest = Sha256Hex(envelope.body);
  if (digest != envelope.bodySha256) RefuseKey(envelope.stamp, door.keys);
  // The branch's own key first, then the head office's.
  std::vector<std::pair<std::string, const std::string*>> keys;
  if (const auto branch = door.keys.branches.find(envelope.stamp.branch); branch != door.keys.branches.end()) {
    keys.emplace_back(branch->first, &branch->second);
  }
  // The head office is listed under an empty name, which becomes keyBranch. When the tier has no
  // key for the stamp's branch, this is the only key tried.
  keys.emplace_back(std::string(), &door.keys.headOffice);
  // Null means that no key fitted, while an empty string means the head office's did. It points
  // into `keys`, so the name is copied into the result before the vector goes.
  const std::string* signedBy = nullptr;
  for (const auto& [branch, key] : keys) {
    if (SameSecret(envelope.hmac, wire::EnvelopeHmac(*key, path, envelope.stamp, digest))) {
      signedBy = &branch;
      break;
    }
  }
  if (signedBy == nullptr) RefuseKey(envelope.stamp, door.keys);
  // Judged only after a key has fitted: until then the stamp could be anyone's, and a changed one
  // is told as a key mismatch.
  CheckTimeStamp(envelope.stamp, door.now);
  return {envelope.stamp, std::string(envelope.body), *signedBy};
}

// A request signed by branch 03 passes for 03 and is refused for 05 and for an empty branch; the
// two refusals differ only in what they tell the user to do.
void CheckBranchReached(const OpenedRequest& request, std::string_view branch) {
  if (request.keyBranch.empty() || request.keyBranch == branch) return;
  if (branch.empty()) {
    Refuse(kForbidden, wire::kKeyMismatch,
           "本電腦的簽章檔是分校 " + request.keyBranch + " 的，只能讀取分校 " + request.keyBranch +
               " 的資料，不能讀取所有分校的紀錄；遠端服務不予執行（請指定分校 " + request.keyBranch + "）");
  }
  Refuse(kForbidden, wire::kKeyMismatch,
         "本電腦的簽章檔是分校 " + request.keyBranch + " 的，不能處理分校 " + std::string(branch) +
             " 的資料；遠端服務不予執行（請在分校 " + std::string(branch) + " 的電腦上處理，或向管理者索取簽章檔）");
}

void RefuseForm(const std::string& what) {
  Refuse(kBadRequest, wire::kMalformedRequest, "要求格式不正確：" + what);
}

}  // namespace tq::tier
