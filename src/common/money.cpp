#include "common/money.h"

#include <cstdlib>

#include "common/number_text.h"

namespace tq {

std::optional<Money> Money::Parse(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t units = 0;
  bool anyDigit = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    units = units * 10 + (text[i] - '0');
    anyDigit = true;
    if (units > 922337203685477LL) return std::nullopt;  // would overflow once scaled
  }
  units *= kScale;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int64_t scale = kScale / 10;
    bool roundUp = false;
    for (int decimals = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++decimals) {
      anyDigit = true;
      if (decimals < 4) {
        units += (text[i] - '0') * scale;
        scale /= 10;
      } else if (decimals == 4) {
        roundUp = text[i] >= '5';
      }
    }
    if (roundUp) ++units;
  }
  if (!anyDigit || i != text.size()) return std::nullopt;
  return Money(negative ? -units : units);
}

std::string Money::ToText() const {
  const bool negative = units_ < 0;
  const uint64_t magnitude = negative ? static_cast<uint64_t>(-(units_ + 1)) + 1 : static_cast<uint64_t>(units_);
  std::string text = std::to_string(magnitude / kScale);
  uint64_t fraction = magnitude % kScale;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction + kScale).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return negative ? "-" + text : text;
}

std::string Money::ToGroupedText() const {
  const std::string plain = ToText();
  const size_t start = plain[0] == '-' ? 1 : 0;
  const size_t point = plain.find('.');
  const size_t end = point == std::string::npos ? plain.size() : point;
  std::string grouped = plain.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    if (i > start && (end - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  return grouped + plain.substr(end);
}

Money ReadAmount(std::string_view text) {
  return Money::Parse(ReadNumberText(text)).value_or(Money());
}

}  // namespace tq
