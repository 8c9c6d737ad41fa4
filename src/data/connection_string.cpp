#include "data/connection_string.h"

#include <vector>

#include "common/text_helpers.h"

namespace tq {
namespace {


bool IsPasswordKey(std::string_view lowerKey) { return lowerKey == "pwd" || lowerKey == "password"; }

struct Pair {
  std::string key;    // as written, trimmed
  std::string value;  // trimmed; braces removed
  bool hasValue = false;
};

// Splits at ";" outside a value written in braces ({a;b}), as ODBC allows,
// so that a password may hold a semicolon.
std::vector<Pair> SplitPairs(std::string_view text) {
  std::vector<Pair> pairs;
  size_t i = 0;
  while (i < text.size()) {
    Pair pair;
    const size_t equals = text.find_first_of("=;", i);
    if (equals == std::string_view::npos || text[equals] == ';') {
      const size_t end = equals == std::string_view::npos ? text.size() : equals;
      pair.key = TrimText(text.substr(i, end - i));
      if (!pair.key.empty()) pairs.push_back(pair);
      i = end + 1;
      continue;
    }
    pair.key = TrimText(text.substr(i, equals - i));
    pair.hasValue = true;
    size_t j = equals + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && text[j] == '{') {
      const size_t close = text.find('}', j + 1);
      const size_t stop = close == std::string_view::npos ? text.size() : close;
      pair.value = std::string(text.substr(j + 1, stop - j - 1));
      const size_t semicolon = text.find(';', stop);
      i = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
    } else {
      const size_t semicolon = text.find(';', j);
      const size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
      pair.value = TrimText(text.substr(j, end - j));
      i = end + 1;
    }
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace

ConnectionString::ConnectionString(std::string_view text) {
  for (const Pair& pair : SplitPairs(text)) values_[AsciiLower(pair.key)] = pair.value;
}

std::string ConnectionString::Get(std::string_view key) const {
  const auto found = values_.find(AsciiLower(key));
  return found == values_.end() ? std::string() : found->second;
}

bool ConnectionString::Has(std::string_view key) const { return values_.count(AsciiLower(key)) > 0; }

namespace {

// scheme://user:password@host...: the password goes, the rest stays.
std::string MaskAddressPassword(std::string_view address) {
  const size_t hostStart = address.find("://") + 3;
  const size_t authorityEnd = address.find_first_of("/?#", hostStart);
  const std::string_view authority = address.substr(hostStart, authorityEnd - hostStart);
  const size_t at = authority.rfind('@');
  const size_t colon = authority.find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) return std::string(address);
  return std::string(address.substr(0, hostStart + colon + 1)) + "***" + std::string(address.substr(hostStart + at));
}

}  // namespace

std::string MaskPassword(std::string_view connectionString) {
  if (connectionString.find("://") != std::string_view::npos) return MaskAddressPassword(connectionString);
  std::string out;
  for (const Pair& pair : SplitPairs(connectionString)) {
    if (!out.empty()) out += ';';
    out += pair.key;
    if (!pair.hasValue) continue;
    out += '=';
    out += IsPasswordKey(AsciiLower(pair.key)) ? std::string("***") : pair.value;
  }
  return out;
}

}  // namespace tq
