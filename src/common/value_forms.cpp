/*
 * Turns months and dates between typed, stored and displayed text by cutting at fixed positions
 * and shifting the year by 1911. The functions keep no state and build on each other: slashes go
 * first, then the length decides where the year ends. CheckTypedMonth is the gate for typed input.
 * The converters check little more than length, so a text such as 9413 passes through
 * ToStoredFeeYm as 200513 unless it was checked before.
 */
#include "common/value_forms.h"

#include <cstdlib>

#include "common/big5.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/utf8_text.h"

namespace tq {

size_t AnsiByteLength(std::string_view text) { return Utf8ToBig5(text).size(); }

std::string StripSlashes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '/') out += c;
  }
  return out;
}

// The sign comes on top of the width: -5 at width 2 gives "-05". A longer number is never cut, so
// ROC year 100 at width 2 stays "100".
std::string FormatDigits(int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

bool IsYearMonth(std::string_view text) {
  const size_t n = AnsiByteLength(text);
  if (n <= 2) return false;
  // A slash before the month stays in the year part: "94/05" gives "94/", which still reads as 94.
  const int64_t year = ReadWholeNumber(LeftChars(text, n - 2));
  const std::string monthPart = MidChars(text, n - 1);
  const std::string monthNumber = ReadNumberText(monthPart);
  // The month must lie from 1 to 12 with its fraction counted: 12.5 is out.
  const int64_t month = ReadWholeNumber(monthPart);
  const bool hasFraction = monthNumber.find('.') != std::string::npos;
  return year >= 1 && month >= 1 && (month < 12 || (month == 12 && !hasFraction));
}

std::string FormatYearMonth(std::string_view text) {
  std::string s = StripSlashes(text);
  // A year padded to three digits loses its zero, so 09405 shows as 94/05 and not 094/05.
  if (AnsiByteLength(s) == 5 && !s.empty() && s[0] == '0') s.erase(0, 1);
  switch (AnsiByteLength(s)) {
    case 4: return MidChars(s, 1, 2) + "/" + MidChars(s, 3, 2);
    case 5: return MidChars(s, 1, 3) + "/" + MidChars(s, 4, 2);
    case 6: return MidChars(s, 1, 4) + "/" + MidChars(s, 5, 2);
    default: return s;
  }
}

std::string ToStoredFeeYm(std::string_view text) {
  const std::string trimmed = TrimText(text);
  if (CharLength(trimmed) < 4) return std::string();
  const std::string s = StripSlashes(trimmed);
  const size_t len = CharLength(s);
  if (len < 2) return std::string();  // nothing left that could hold a month
  // The month is cut from the right because the year has two or three digits: 10001 splits into
  // 100 and 01, giving 201101.
  const int64_t year = ReadWholeNumber(LeftChars(s, len - 2)) + 1911;
  return FormatDigits(year, 4) + RightChars(s, 2);
}

std::string TypedMonthOfWord(std::string_view word, CalendarMonth today) {
  CalendarMonth month = today;
  if (word == "previous") {
    month = month.month == 1 ? CalendarMonth{month.year - 1, 12} : CalendarMonth{month.year, month.month - 1};
  } else if (word != "current") {
    return std::string();
  }
  const int rocYear = month.year - 1911;
  // Gregorian 1912 is ROC year 1; an earlier year would give zero or a negative number.
  if (rocYear < 1 || month.month < 1 || month.month > 12) return std::string();
  return FormatDigits(rocYear, 2) + FormatDigits(month.month, 2);
}

std::string ToRocDate(std::string_view text) {
  const std::string s = TrimText(StripSlashes(text));
  if (CharLength(s) < 5) return std::string();
  // Whatever follows the four-digit year is kept, so a month works like a date: 200505 gives 9405.
  return FormatDigits(ReadWholeNumber(LeftChars(s, 4)) - 1911, 2) + MidChars(s, 5);
}

std::string FormatRocDate(std::string_view text) {
  if (TrimText(text).empty()) return std::string(text);
  std::string s = StripSlashes(text);
  if (AnsiByteLength(s) == 7 && !s.empty() && s[0] == '0') s.erase(0, 1);
  switch (AnsiByteLength(s)) {
    case 6: return MidChars(s, 1, 2) + "/" + MidChars(s, 3, 2) + "/" + MidChars(s, 5, 2);
    case 7: return MidChars(s, 1, 3) + "/" + MidChars(s, 4, 2) + "/" + MidChars(s, 6, 2);
    case 8: return MidChars(s, 1, 4) + "/" + MidChars(s, 5, 2) + "/" + MidChars(s, 7, 2);
    // Unlike FormatYearMonth, which hands back an unexpected length without its slashes, this
    // gives an empty text.
    default: return std::string();
  }
}

std::string PreviousStoredMonth(std::string_view feeYm) {
  const std::string head = LeftChars(feeYm, 4);
  // January is split off because subtracting 1 would give month 00.
  if (RightChars(feeYm, 2) == "01") return FormatDigits(ReadWholeNumber(head) - 1, 4) + "12";
  return head + FormatDigits(ReadWholeNumber(MidChars(feeYm, 5, 2)) - 1, 2);
}

std::string NextStoredMonth(std::string_view feeYm) {
  const int64_t year = ReadWholeNumber(LeftChars(feeYm, 4));
  if (RightChars(feeYm, 2) == "12") return FormatDigits(year + 1, 4) + "01";
  return FormatDigits(year, 4) + FormatDigits(ReadWholeNumber(MidChars(feeYm, 5, 2)) + 1, 2);
}

TypedMonthCheck CheckTypedMonth(std::string_view text) {
  // A blank typed with the month is no part of it: "9405 " is the month
  // 94/05, not year 940 and month "5 ".
  std::string month;
  for (const char c : text) {
    if (c != ' ') month += c;
  }
  if (month.empty()) return {TypedMonthVerdict::Empty, std::string()};
  const TypedMonthCheck refused{TypedMonthVerdict::Refused, std::string(text)};
  for (const char c : month) {
    if (!((c >= '0' && c <= '9') || c == '/')) return refused;
  }
  const size_t length = CharLength(StripSlashes(month));
  // IsYearMonth alone would accept 200505 as year 2005, month 05; the length keeps Gregorian
  // months out.
  if (length != 4 && length != 5) return refused;
  if (!IsYearMonth(month)) return refused;
  return {TypedMonthVerdict::Accepted, FormatYearMonth(month)};
}

}  // namespace tq
