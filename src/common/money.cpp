/*
 * Reads decimal text into a count of ten-thousandths and writes it back, in integers throughout.
 * Parse gathers the digits as one magnitude and applies the sign last. ToGroupedText puts commas
 * into the result of ToText, so both show the same digits. ReadAmount reduces free text with
 * ReadNumberText before Parse and turns a refusal into an exception.
 */
#include "common/money.h"

#include "common/number_text.h"

namespace tq {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// units * 10 + digit, false when it does not fit.
bool AppendDigit(int64_t& units, char digit) {
  // After a failure units holds a wrapped value; in Parse the `fits &&` before each call keeps it
  // from being used further.
  return !__builtin_mul_overflow(units, int64_t{10}, &units) && !__builtin_add_overflow(units, digit - '0', &units);
}

}  // namespace

std::optional<Money> Money::Parse(std::string_view text, MoneyRounding rounding) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // The magnitude in ten-thousandths: the whole digits, then four decimals.
  int64_t units = 0;
  // Tells "-" and "." alone, which are refused, from "5." and ".5", which are read.
  bool anyDigit = false;
  bool fits = true;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    fits = fits && AppendDigit(units, text[i]);
    anyDigit = true;
  }
  int decimals = 0;
  bool roundAway = false;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++decimals) {
      anyDigit = true;
      if (decimals < 4) {
        fits = fits && AppendDigit(units, text[i]);
      } else if (decimals == 4) {
        // The fifth decimal alone decides: 0.00005 rounds up to one unit, 0.000049 stays 0. Later
        // digits are still scanned, so that the end of the text is reached.
        switch (rounding) {
          case MoneyRounding::HalfAwayFromZero:
            roundAway = text[i] >= '5';
            break;
        }
      }
    }
  }
  if (!anyDigit || i != text.size()) return std::nullopt;
  // Brings the magnitude to four decimals: "250.5" arrives as 2505 with one decimal, and three
  // zeros make it 2505000.
  for (; decimals < 4; ++decimals) fits = fits && AppendDigit(units, '0');
  if (roundAway) fits = fits && !__builtin_add_overflow(units, int64_t{1}, &units);
  if (!fits) return std::nullopt;
  // The magnitude is at most the largest int64_t, so negating it cannot overflow.
  return Money(negative ? -units : units);
}

std::string Money::ToText() const {
  const bool negative = units_ < 0;
  // The smallest int64_t has no positive counterpart; adding 1 before the negation and again after
  // it, unsigned, avoids the overflow.
  const uint64_t magnitude = negative ? static_cast<uint64_t>(-(units_ + 1)) + 1 : static_cast<uint64_t>(units_);
  std::string text = std::to_string(magnitude / kScale);
  uint64_t fraction = magnitude % kScale;
  if (fraction != 0) {
    // Adding the scale keeps the leading zeros: 50 becomes 10050, then "0050", and "005" once
    // trimmed.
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
    // A comma goes in where the digits left are a multiple of three: in 1234500 before the 2 (six
    // left) and before the 5 (three left).
    if (i > start && (end - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  return grouped + plain.substr(end);
}

Money ReadAmount(std::string_view text) {
  // The number rule always gives a plain decimal, so only its size can
  // fail here.
  const std::string number = ReadNumberText(text);
  const std::optional<Money> amount = Money::Parse(number, MoneyRounding::HalfAwayFromZero);
  if (!amount) throw MoneyOutOfRange("金額 " + number + " 超出可處理的範圍");
  return *amount;
}

}  // namespace tq
