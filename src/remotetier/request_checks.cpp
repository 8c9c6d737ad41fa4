#include "remotetier/request_checks.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>

namespace tq::tier {
namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kTooLarge = 413;
constexpr size_t kSignatureLength = 10;

[[noreturn]] void Refuse(int status, long number, std::string description) {
  throw RequestRefused(status, wire::Failure{number, std::move(description), DbFailureKind::Refused});
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Scans a statement the way both databases read it: texts in quotes (a
// doubled quote stays inside), quoted names, and comments. Gives the
// position of the first ";" outside them, or npos.
size_t FirstSeparator(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      for (++i; i < s.size(); ++i) {
        if (s[i] != c) continue;
        if (i + 1 < s.size() && s[i + 1] == c) {
          ++i;
          continue;
        }
        break;
      }
    } else if (c == '[') {
      const size_t end = s.find(']', i);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      const size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '#') {
      const size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (c == ';') {
      return i;
    }
  }
  return std::string_view::npos;
}

// The first word, after blanks and comments.
std::string FirstWord(std::string_view s) {
  size_t i = 0;
  for (;;) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (s.substr(i, 2) == "--" || (i < s.size() && s[i] == '#')) {
      const size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (s.substr(i, 2) == "/*") {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < s.size() && IsLetter(s[i])) word += Upper(s[i++]);
  return word;
}

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

Digest DigestOf(std::string_view text) {
  Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

}  // namespace

wire::SignedRequest ReadCheckedRequest(std::string_view body) {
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
  if (signedText.size() < kSignatureLength) Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  std::string text = signedText.substr(kSignatureLength);
  if (signedText.compare(0, kSignatureLength, StatementSignature(text, signing.weights)) != 0) {
    Refuse(kForbidden, wire::kSignatureMismatch, "指令簽章不符，遠端服務不予執行");
  }
  if (!signing.connectionKey.empty() &&
      !(request.connectionKey && SameKey(*request.connectionKey, signing.connectionKey))) {
    Refuse(kForbidden, wire::kKeyMismatch, "連線金鑰不符，遠端服務不予執行");
  }
  return text;
}

void CheckOneDataStatement(std::string_view statement) {
  const size_t separator = FirstSeparator(statement);
  if (separator != std::string_view::npos) {
    for (size_t i = separator + 1; i < statement.size(); ++i) {
      if (!IsBlank(statement[i]) && statement[i] != ';') {
        Refuse(kBadRequest, wire::kSeveralStatements, "一次只能執行一個指令，遠端服務不予執行");
      }
    }
  }
  const std::string word = FirstWord(statement);
  if (word != "SELECT" && word != "INSERT" && word != "UPDATE" && word != "DELETE") {
    Refuse(kBadRequest, wire::kNotADataStatement,
           "遠端服務只執行 SELECT、INSERT、UPDATE、DELETE 指令" + (word.empty() ? std::string() : "，不執行 " + word));
  }
}

bool SameKey(std::string_view given, std::string_view expected) {
  // Digests of equal length, so that neither the length nor the place of
  // a difference shows in the time taken.
  const Digest a = DigestOf(given);
  const Digest b = DigestOf(expected);
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tq::tier
