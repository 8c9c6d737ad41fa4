#include "feerun/statement_pieces.h"

#include "common/stamp_clock.h"
#include "common/text_helpers.h"
#include "common/utf8_text.h"
#include "feedata/fee_codes.h"
#include "feerun/class_run.h"

namespace tq {

std::string StudentPart(const ClassRun& run, std::string_view fragment) {
  if (run.request.StudNo.empty()) return std::string();
  std::string s;
  s += fragment;
  s += PasteText(run.request.StudNo);
  s += "' ";
  return s;
}

std::string DropFilter(const ClassRun& run) {
  if (run.request.DelFeeKind.empty()) return std::string();
  // The quotes inside a code are doubled before the commas become the
  // list's own quotes.
  const std::string pasted = PasteText(run.request.DelFeeKind);
  std::string kinds;
  for (const char c : pasted) {
    if (c == ',') {
      kinds += "','";
    } else {
      kinds += c;
    }
  }
  std::string s;
  s += "  and A.FEE_KIND NOT IN  ('";
  s += kinds;
  s += "')";
  return s;
}

std::string StampValuesOpen(const ClassRun& run) {
  std::string s;
  s += "'";
  s += fee::kAutoEntryId;
  s += "'";
  s += " , ";
  s += "'";
  s += run.clock.Today();
  s += "'";
  s += " , ";
  s += "'";
  s += run.clock.Now();
  s += "'";
  s += " , ";
  s += "'";
  s += PasteText(run.userId);
  s += "'";
  s += " , ";
  s += "'";
  s += run.clock.Today();
  s += "'";
  s += " , ";
  s += "'";
  s += run.clock.Now();
  return s;
}

std::string StampValues(const ClassRun& run) { return StampValuesOpen(run) + "' "; }

std::string ClassPrefix(const ClassRun& run) { return LeftChars(run.request.ClassNo, 3); }

}  // namespace tq
