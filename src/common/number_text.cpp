/*
 * Sorts the digits of a text into a whole and a fraction part in one scan, then joins them in a
 * normalised decimal form. ReadWholeNumber works on that form, so it needs no handling of blanks,
 * plus signs or trailing text.
 */
#include "common/number_text.h"

#include <limits>

namespace tq {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string ReadNumberText(std::string_view text) {
  bool negative = false;
  bool seenSign = false;
  bool seenDigit = false;
  bool seenPoint = false;
  std::string intDigits;
  std::string fracDigits;
  for (const char c : text) {
    if (IsBlank(c)) continue;
    // A sign counts only ahead of the digits and the point; a second one ends the scan, so "--5"
    // gives "0".
    if ((c == '-' || c == '+') && !seenSign && !seenDigit && !seenPoint) {
      seenSign = true;
      negative = (c == '-');
    } else if (c >= '0' && c <= '9') {
      seenDigit = true;
      (seenPoint ? fracDigits : intDigits) += c;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  const size_t firstNonZero = intDigits.find_first_not_of('0');
  // Whole digits that are missing or all zero become a single "0", so ".50" gives "0.5".
  intDigits = firstNonZero == std::string::npos ? "0" : intDigits.substr(firstNonZero);
  while (!fracDigits.empty() && fracDigits.back() == '0') fracDigits.pop_back();
  std::string out;
  // Zero carries no sign: "-0.00" gives "0".
  if (negative && (intDigits != "0" || !fracDigits.empty())) out += '-';
  out += intDigits;
  if (!fracDigits.empty()) out += "." + fracDigits;
  return out;
}

int64_t ReadWholeNumber(std::string_view text) {
  const std::string number = ReadNumberText(text);
  const bool negative = !number.empty() && number[0] == '-';
  uint64_t value = 0;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Stopping at the point cuts the fraction instead of rounding it: "-12.9" gives -12.
  for (size_t i = negative ? 1 : 0; i < number.size() && number[i] != '.'; ++i) {
    value = value * 10 + static_cast<uint64_t>(number[i] - '0');
    if (value > limit) {
      value = limit;
      break;
    }
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

}  // namespace tq
