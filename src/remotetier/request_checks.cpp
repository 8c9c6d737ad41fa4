/*
 * Turns a request body down before its statement reaches the database. Every check ends in Refuse,
 * which throws RequestRefused with an http status and a failure for the client, so a function that
 * returns has passed its checks. The two ReadChecked functions limit the size and parse the body;
 * VerifiedText and AuthenticatedText compare the signature and the key and return the text without
 * its signature; CheckOneDataStatement judges that text. No state is kept between the steps, so
 * the caller has to carry the result of one into the next.
 */
#include "remotetier/request_checks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "data/request_auth.h"
#include "data/sql_tokens.h"
#include "common/text_helpers.h"

namespace tq::tier {
namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kTooLarge = 413;
// The first ten bytes of a signed text are its signature and the rest is the statement.
// StatementSignature has to give exactly this length, or the comparisons below can never come out
// equal.
constexpr size_t kSignatureLength = 10;

// Being noreturn, it lets the functions that return a value end in a catch block without a return
// statement.
[[noreturn]] void Refuse(int status, long number, std::string description) {
  throw RequestRefused(status, wire::Failure{number, std::move(description), DbFailureKind::Refused});
}

// The functions a client's statement may not name: a named lock outlives
// the statement on the pooled connection and would block other runs of a
// class. SLEEP is let through: the statement time-out ends it.
constexpr std::string_view kStatefulNames[] = {"GET_LOCK", "RELEASE_LOCK", "RELEASE_ALL_LOCKS"};
// A statement is judged by its first word, so one that opens with WITH is refused even when it
// only reads.
constexpr std::string_view kDataStatements[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};

// An executable comment counts as significant, because its content is carried out as code.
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
  for (const SqlToken& token : tokens) {
    // The flag is raised after this test, so the first ";" itself passes. "SELECT 1;;" is
    // accepted, while "SELECT 1; SELECT 2" is refused at the second SELECT. An ordinary comment
    // behind the ";" is refused as well.
    if (separated && token.kind != SqlTokenKind::Blank && !token.IsSymbol(';')) {
      Refuse(kBadRequest, wire::kSeveralStatements, "一次只能執行一個指令，遠端服務不予執行");
    }
    separated = separated || token.IsSymbol(';');
  }
  // Looked for before the first word is judged, so a statement that opens with such a comment is
  // refused for the comment and not as an unknown kind of statement.
  for (const SqlToken& token : tokens) {
    if (token.kind == SqlTokenKind::ExecutableComment) RefuseStateful("/*! */ 註解中的指令");
  }
  // With nothing but blanks and comments, first is the end of the list. It must not be
  // dereferenced then, and the refusal names no word.
  const auto first = std::find_if(tokens.begin(), tokens.end(), Significant);
  const bool data = first != tokens.end() && first->kind == SqlTokenKind::Word &&
                    std::any_of(std::begin(kDataStatements), std::end(kDataStatements),
                                [&](std::string_view word) { return first->Names(word); });
  if (!data) {
    std::string word;
    if (first != tokens.end() && first->kind == SqlTokenKind::Word) word = AsciiUpper(first->text);
    Refuse(kBadRequest, wire::kNotADataStatement,
           "遠端服務只執行 SELECT、INSERT、UPDATE、DELETE 指令" + (word.empty() ? std::string() : "，不執行 " + word));
  }
  // The whole list is searched, since a data statement can carry these anywhere: SELECT
  // GET_LOCK('a', 1) passes the test of its first word and is refused here.
  for (const SqlToken& token : tokens) {
    // A user variable set by SELECT ... INTO @x or @x := ..., a session
    // setting read or set through @@.
    if (token.IsSymbol('@')) RefuseStateful("變數 @");
    for (const std::string_view name : kStatefulNames) {
      if (token.Names(name)) RefuseStateful(name);
    }
  }
}

}  // namespace

wire::SignedRequest ReadCheckedRequest(std::string_view body) {
  // Measured before parsing, so that no work is spent on an oversized body. A body of exactly the
  // limit passes.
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
  // Has to come before substr, which throws std::out_of_range when the text is shorter than ten
  // bytes. A text of exactly ten leaves an empty statement.
  if (signedText.size() < kSignatureLength) Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  std::string text = signedText.substr(kSignatureLength);
  if (signedText.compare(0, kSignatureLength, StatementSignature(text, signing.weights)) != 0) {
    Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  }
  // Where the tier has a key, a request without one is refused just like one with a wrong key. The
  // optional is tested first because it may hold nothing to dereference.
  if (!signing.connectionKey.empty() &&
      !(request.connectionKey && SameKey(*request.connectionKey, signing.connectionKey))) {
    Refuse(kForbidden, wire::kKeyMismatch, "連線金鑰不符，遠端服務不予執行");
  }
  return text;
}

// Both readings have to pass; the first that refuses ends the check by its exception.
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

std::string AuthenticatedText(std::string_view path, const wire::AuthenticatedRequest& request,
                              const SigningFile& signing) {
  const std::string& signedText = request.signedText;
  if (signedText.size() < kSignatureLength) Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  std::string text = signedText.substr(kSignatureLength);
  if (signedText.compare(0, kSignatureLength, StatementSignature(text, signing.weights)) != 0) {
    Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  }
  // The code covers the path and the text with its signature still in front, so a request made for
  // one path does not fit another. The statement signature depends on the text and the weights
  // alone; a differing connection key therefore passes the test above and shows up here as
  // kKeyMismatch.
  const std::string expected = RequestHmac(RequestKeyOf(signing.weightLine, signing.connectionKey), path, signedText);
  if (!SameSecret(request.hmac, expected)) {
    Refuse(kForbidden, wire::kKeyMismatch, "要求的驗證碼不符（連線金鑰或簽章檔不同，或要求已被更改），遠端服務不予執行");
  }
  return text;
}

void CheckTimeStamp(const wire::RequestStamp& stamp, long long now) {
  // The distance counts both ways, so a stamp ahead of the clock is refused like an old one. With
  // a window of 300 seconds, 300 apart passes and 301 does not.
  const long long apart = stamp.time > now ? stamp.time - now : now - stamp.time;
  if (apart > wire::kRequestTimeWindowSeconds) {
    Refuse(kForbidden, wire::kStaleRequest,
           "要求的時間與遠端服務的時鐘相差 " + std::to_string(apart) + " 秒（超過 " +
               std::to_string(wire::kRequestTimeWindowSeconds / 60) +
               " 分鐘）：舊的要求不再執行；若電腦的時間不對，請校正後再轉檔");
  }
}

// For faults of form found after the body was parsed: the client gets the same status and number
// as for a body that cannot be read.
void RefuseForm(const std::string& what) {
  Refuse(kBadRequest, wire::kMalformedRequest, "要求格式不正確：" + what);
}

}  // namespace tq::tier
