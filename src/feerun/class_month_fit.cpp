/*
 * Judges whether a typed fee month is plausible for each class and words the question put to the
 * clerk when it is not. LoadClassMonths fetches a class's start month and last billed month,
 * MonthMisfitReason weighs the typed month against them, and MonthMisfits gathers the classes that
 * have a reason. Months are compared as six-digit year and month texts, so plain string order is
 * calendar order. An empty reason means that the month fits or that there is nothing to judge it
 * by.
 */
#include "feerun/class_month_fit.h"

#include <algorithm>

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/utf8_text.h"
#include "common/value_forms.h"
#include "data/data_access.h"

namespace tq {
namespace {

// The screen's question names this many classes at most, so that the box
// fits the screen on a branch with many classes.
constexpr size_t kClassesNamedInQuestion = 10;

// The month part of a stored date or month: six digits, or empty.
std::string StoredMonthOf(std::string_view text) {
  // A full date is cut to its month, 20050301 to 200503. Anything that does not leave six digits
  // becomes empty, which the comparisons treat as unknown.
  const std::string month = LeftChars(TrimText(text), 6);
  const bool digits = month.size() == 6 && std::all_of(month.begin(), month.end(), [](char c) {
                        return c >= '0' && c <= '9';
                      });
  return digits ? month : std::string();
}

// 200503 as the clerk reads it: 94/03.
std::string ShownMonth(const std::string& storedYm) { return FormatYearMonth(ToRocDate(storedYm)); }

std::string StoredFeeYmOf(std::string_view feeYmText) {
  // The verdict of the check is not looked at here; a month that cannot be read shows itself as an
  // empty result.
  return StoredMonthOf(ToStoredFeeYm(CheckTypedMonth(feeYmText).shown));
}

}  // namespace

std::string ClassStartDateQuery(const std::string& branch, const std::string& classNo) {
  std::string q;
  q += "SELECT MIN(ST_DATE)";
  q += " FROM TQM02 WHERE 1 = 1";
  q += " AND BRANCH = '" + PasteText(branch) + "'";
  q += " AND CLASS_KEY = '" + PasteText(classNo) + "'";
  return q;
}

std::string LastBilledMonthQuery(const std::string& branch, const std::string& classNo) {
  std::string q;
  q += "SELECT MAX(FEE_YM)";
  q += " FROM TQT08 WHERE 1 = 1";
  q += " AND BRANCH = '" + PasteText(branch) + "'";
  q += " AND CLASS_NO = '" + PasteText(classNo) + "'";
  // Only lines with this entry id count as billing, so a line under another id does not move the
  // last billed month.
  q += " AND ENTRY_ID = 'ZZZZZZ'";
  return q;
}

ClassMonths LoadClassMonths(DataAccess& data, const std::string& branch, const std::string& classNo) {
  ClassMonths months;
  months.startYm = StoredMonthOf(data.QueryScalar(ClassStartDateQuery(branch, classNo)));
  months.lastBilledYm = StoredMonthOf(data.QueryScalar(LastBilledMonthQuery(branch, classNo)));
  return months;
}

std::string FeeMonthInWords(std::string_view feeYmText) {
  const TypedMonthCheck typed = CheckTypedMonth(feeYmText);
  const std::string stored = StoredMonthOf(ToStoredFeeYm(typed.shown));
  // Without a readable month there is no year to convert, so the text is given back without the
  // words in brackets.
  if (stored.empty()) return typed.shown;
  // For 200503 the year is 2005 - 1911 = 94, and reading 03 as a number drops its zero, which
  // gives 民國 94 年 3 月.
  const int64_t year = ReadWholeNumber(LeftChars(stored, 4)) - 1911;
  const int64_t month = ReadWholeNumber(RightChars(stored, 2));
  return typed.shown + "（民國 " + std::to_string(year) + " 年 " + std::to_string(month) + " 月）";
}

std::string MonthMisfitReason(std::string_view feeYmText, const ClassMonths& months) {
  const std::string feeYm = StoredFeeYmOf(feeYmText);
  if (feeYm.empty()) return std::string();
  // The start month itself fits; only an earlier one is a misfit. A class with no known start
  // month skips this test.
  if (!months.startYm.empty() && feeYm < months.startYm) {
    return FeeMonthInWords(feeYmText) + "早於本班級開班月份 " + ShownMonth(months.startYm);
  }
  // The later of the two bounds the run's next month: a class whose
  // automatic lines end before its start date (reopened) still runs its
  // start month and the one after it without a question.
  const bool billed = !months.lastBilledYm.empty() && months.lastBilledYm >= months.startYm;
  // With start 200503 and last billed 200506 the bound is 200506, so 200507 passes and 200508
  // gives a reason. With start 200509 and last billed 200506 the start month is the bound, and
  // 200510 still passes. An empty start month sorts before any other, so a billed month alone is
  // enough.
  const std::string latest = billed ? months.lastBilledYm : months.startYm;
  if (latest.empty() || feeYm <= NextStoredMonth(latest)) return std::string();
  const std::string next = ShownMonth(NextStoredMonth(latest));
  if (billed) {
    return FeeMonthInWords(feeYmText) + "晚於本班級最後轉檔月份 " + ShownMonth(latest) + " 的下一個月 " + next;
  }
  // The note that the class was never billed is left out for a reopened class, which has older
  // billed lines but is bounded by its start month.
  return FeeMonthInWords(feeYmText) + "晚於本班級開班月份 " + ShownMonth(latest) + " 的下一個月 " + next +
         (months.lastBilledYm.empty() ? "（本班級尚未轉檔）" : "");
}

std::vector<MonthMisfit> MonthMisfits(DataAccess& data, const std::string& branch, std::string_view feeYmText,
                                      const std::vector<std::string>& classNos) {
  std::vector<MonthMisfit> misfits;
  for (const std::string& classNo : classNos) {
    std::string reason = MonthMisfitReason(feeYmText, LoadClassMonths(data, branch, classNo));
    if (!reason.empty()) misfits.push_back({classNo, std::move(reason)});
  }
  return misfits;
}

std::string MisfitLines(const std::vector<MonthMisfit>& misfits) {
  std::string lines;
  for (const MonthMisfit& misfit : misfits) {
    // The break goes before every line but the first, so the text has no trailing break and the
    // question can add its own.
    lines += (lines.empty() ? "" : "\n") + std::string("班級 ") + misfit.classNo + "：" + misfit.reason;
  }
  return lines;
}

std::string MonthMisfitQuestion(std::string_view feeYmText, const std::vector<MonthMisfit>& misfits) {
  // Taking the smaller of the two sizes keeps the end of the range inside the list. Of 12 misfits
  // 10 are named and the line below reports the other 2; of 3 all are named and that line is left
  // out.
  const std::vector<MonthMisfit> named(misfits.begin(),
                                       misfits.begin() + static_cast<long>(std::min(misfits.size(),
                                                                                    kClassesNamedInQuestion)));
  std::string text = "轉檔月份 " + FeeMonthInWords(feeYmText) + "不在下列班級的轉檔月份內，可能輸入錯誤：\n";
  text += MisfitLines(named);
  if (misfits.size() > named.size()) text += "\n……另有 " + std::to_string(misfits.size() - named.size()) + " 個班級";
  // The answer covers all ticked classes, not just the ones named above, so the text says so.
  text += "\n\n確定要以這個月份轉檔嗎？（是：轉檔所有勾選的班級；否：不轉檔）";
  return text;
}

}  // namespace tq
