#pragma once
// Months and dates as the clerk types them (Republic of China years, 9405 or
// 94/05), as the database stores them (Gregorian, 200505 and 20050501) and
// as the screen shows them (94/03/01).
#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

// Length of the text in the Big5 code page: a Chinese character counts 2,
// a character Big5 cannot hold 1.
size_t AnsiByteLength(std::string_view text);

// Every "/" removed; blanks and all other characters stay.
std::string StripSlashes(std::string_view text);

// A whole number written with at least `width` digits ("00", "0000").
std::string FormatDigits(int64_t value, int width);

// True when the year part (all but the last two characters) reads as at
// least 1 and the month part (the last two) as 1 to 12.
bool IsYearMonth(std::string_view text);

// The display form of a typed month: 9405 gives 94/05, 10001 100/01.
std::string FormatYearMonth(std::string_view text);

// A typed month to the stored month: 9405 and 94/05 give 200505, 100/01
// gives 201101. Empty for a text too short to hold a month.
std::string ToStoredFeeYm(std::string_view text);

// A stored date or month to ROC years: 20050301 gives 940301.
std::string ToRocDate(std::string_view text);

// The display form of an ROC date: 940301 gives 94/03/01.
std::string FormatRocDate(std::string_view text);

// The stored month before and after a stored month: 200501 gives 200412,
// 200512 gives 200601.
std::string PreviousStoredMonth(std::string_view feeYm);
std::string NextStoredMonth(std::string_view feeYm);

// A Gregorian calendar month, as the machine's clock gives it.
struct CalendarMonth {
  int year = 0;   // 2027
  int month = 0;  // 1 to 12
};

// The fee month a scheduled run names by a word, as a clerk would type it on
// a day of `today`'s month: "current" that month, "previous" the month
// before it, in ROC years (January 2027: current 11601, previous 11512).
// Empty for any other word, and for a month before ROC year 1.
std::string TypedMonthOfWord(std::string_view word, CalendarMonth today);

// Texts the clerk sees for the month box.
// A refused month is told with the form that is accepted.
inline constexpr std::string_view kMonthFormatError =
    "年月格式錯誤!!!! 請輸入民國年月，例如 9405 或 94/05（民國 94 年 5 月）";
inline constexpr std::string_view kMonthMissing = "請輸入處理年月!!";

enum class TypedMonthVerdict { Empty, Refused, Accepted };
struct TypedMonthCheck {
  TypedMonthVerdict verdict;
  std::string shown;  // the text the box shows afterwards
};

// The test the month box makes when the focus leaves it, and that the batch
// makes on its --month: four or five digits with the month last, slashes
// allowed. Blanks are dropped first, so "9405 " shows as 94/05 and a text
// of blanks alone counts as empty (shown empty). A month holding anything
// but digits, "/" and blanks is refused too, so that 9405x can never become
// a stored month; a refused month is shown as typed.
TypedMonthCheck CheckTypedMonth(std::string_view text);

}  // namespace tq
