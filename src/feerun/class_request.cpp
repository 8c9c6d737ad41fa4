/*
 * Turns class requests, the tier's answers and single class reports into JSON text and back, so
 * that client and tier share one format. A request goes out through a check for control characters
 * and comes in through stricter checks of type, length, emptiness and repeated classes; whatever
 * fails is thrown as wire::WireFault. One builder makes both the request's body and the text its
 * digest is taken of, so a change there alters both. One pair of report functions likewise serves
 * the answers sent and the reports kept as text. Nothing here touches the database or holds state
 * between calls.
 */
#include "feerun/class_request.h"

#include <algorithm>

#include "data/request_auth.h"
#include "data/wire_json.h"

namespace tq {
namespace {

using json = wire::Json;
using wire::Dump;

// Field names, each written once.
constexpr const char* kUser = "user";
constexpr const char* kWork = "work";
constexpr const char* kRunId = "run_id";
constexpr const char* kComputer = "computer";
constexpr const char* kProcess = "process";
constexpr const char* kBranch = "branch";
constexpr const char* kClassNos = "class_nos";
constexpr const char* kTicked = "ticked";
constexpr const char* kFeeMonth = "fee_month";
constexpr const char* kAddFeeKinds = "add_fee_kinds";
constexpr const char* kDropFeeKinds = "drop_fee_kinds";
constexpr const char* kPriceMark = "price_mark";
constexpr const char* kStudent = "student";
constexpr const char* kState = "state";
constexpr const char* kClasses = "classes";
constexpr const char* kPause = "pause_ms";
constexpr const char* kError = "error";
constexpr const char* kNumber = "number";
constexpr const char* kDescription = "description";
constexpr const char* kStatement = "statement";
constexpr const char* kKind = "kind";
constexpr const char* kClassNo = "class_no";
constexpr const char* kDone = "done";
constexpr const char* kFailedStep = "failed_step";
constexpr const char* kReason = "reason";
constexpr const char* kBefore = "before";
constexpr const char* kAfter = "after";
constexpr const char* kMilliseconds = "milliseconds";

// These two are values of the "state" field, not field names; ReadClassAnswer refuses any other
// value.
constexpr const char* kAnswered = "answered";
constexpr const char* kInProgress = "in_progress";

// No key, month or name of the system is longer; a dry run of a branch has
// no more classes.
constexpr size_t kLongestValue = 200;
constexpr size_t kLongestCodeList = 2000;
// Bounds both class lists before ClassList walks them, which also bounds its search for repeats:
// 2000 keys take at most 1999 + 1998 + ... + 0, about two million comparisons.
constexpr size_t kMostClasses = 2000;
constexpr size_t kLongestUser = 40;

// The cast matters where char is signed: a byte of a multi-byte character, such as 0xE7, would be
// negative, compare below 0x20 and have Chinese text refused as control characters. 0x7f is the
// one control character above that range.
bool HoldsControl(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A value as a request may hold it: a text of bounded length without line
// ends or other control characters, which no key or name of the system has.
std::string Value(const json& object, const char* name, size_t longest, bool mayBeEmpty = true) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_string()) throw wire::WireFault(std::string("no text field \"") + name + "\"");
  std::string value = field->get<std::string>();
  // size() counts bytes, not characters, so in UTF-8 a limit of 200 holds 66 Chinese characters of
  // three bytes each.
  if (value.size() > longest) throw wire::WireFault(std::string("\"") + name + "\" is too long");
  if (HoldsControl(value)) throw wire::WireFault(std::string("\"") + name + "\" holds a control character");
  if (!mayBeEmpty && value.empty()) throw wire::WireFault(std::string("\"") + name + "\" is empty");
  return value;
}

// The sender checks for control characters only. Lengths, empty values and the form of the run ID
// are checked when the body is read, so a body that was built without a throw can still be refused
// there.
void CheckSendable(std::string_view value) {
  if (HoldsControl(value)) throw wire::WireFault("a value with a control character cannot be sent");
}

// With the request ID for its digest only: on the wire the ID and the time
// stamp travel in the envelope.
json RequestJson(const ClassRequest& request, bool withId) {
  // Every field but "ticked" is written even when empty, because the reader refuses a body in
  // which one is missing. A field added here unconditionally also changes the digest of every
  // request, so two ends that differ in it no longer agree on what the same request is.
  json document = {{kWork, request.work == ClassWork::Undo ? "undo" : "fee_run"},
                   {kRunId, request.runId},
                   {kUser, request.userId},
                   {kComputer, request.computer},
                   {kProcess, request.processId},
                   {kBranch, request.shared.Branch},
                   {kClassNos, request.classNos},
                   {kFeeMonth, request.shared.FeeYmText},
                   {kAddFeeKinds, request.shared.AddFeeKind},
                   {kDropFeeKinds, request.shared.DelFeeKind},
                   {kPriceMark, request.shared.SFeeMark},
                   {kStudent, request.shared.StudNo}};
  // Only when sent: a tier of an earlier version reads no such field, and
  // the digest of a request without it stays as an earlier client's.
  if (!request.ticked.empty()) document[kTicked] = request.ticked;
  if (withId) document[wire::kRequestIdField] = request.stamp.requestId;
  return document;
}

// The sum goes as text, not as a JSON number, so that no reader can round it through floating
// point.
json TallyJson(const RowTally& tally) { return json::array({tally.count, tally.sum.ToText()}); }

// The names here are spelled out again in FiguresOf and must be changed in both places together.
json FiguresJson(const MonthFigures& f) {
  return {{"students_billed", f.studentsBilled},
          {"regular_lines", TallyJson(f.regularLines)},
          {"brought_forward_lines", TallyJson(f.broughtForwardLines)},
          {"prepayment_offset_lines", TallyJson(f.prepaymentOffsetLines)},
          {"carried_forward_lines", TallyJson(f.carriedForwardLines)},
          {"closing_rows", TallyJson(f.closingRows)},
          {"receivable", TallyJson(f.receivable)},
          {"balances_carried", f.balancesCarried},
          {"owed_carried", f.owedCarried.ToText()},
          {"credits_carried", f.creditsCarried.ToText()},
          {"hand_saved_students", f.handSavedStudents}};
}

long long Whole(const json& object, const char* name) { return wire::WholeField(object, name); }

// A JSON number is refused even where its value would be right: amounts travel as text only.
Money AmountOf(const json& value) {
  if (!value.is_string()) throw wire::WireFault("an amount that is not a text");
  const std::optional<Money> amount = Money::Parse(value.get<std::string>());
  if (!amount) throw wire::WireFault("an amount that is not a decimal number");
  return *amount;
}

Money Amount(const json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end()) throw wire::WireFault(std::string("no amount \"") + name + "\"");
  return AmountOf(*field);
}

// The order of the tests matters: the type and the size of two are settled before the first
// element is looked at. The count must be a JSON integer, so 3.0 is refused where 3 passes.
RowTally Tally(const json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end() || !field->is_array() || field->size() != 2 || !(*field)[0].is_number_integer()) {
    throw wire::WireFault(std::string("no count and sum \"") + name + "\"");
  }
  return {(*field)[0].get<long long>(), AmountOf((*field)[1])};
}

// No tally or amount has a default: one that is missing throws, and with it the whole report is
// refused, so figures are never shown with a false zero in them.
MonthFigures FiguresOf(const json& f) {
  if (!f.is_object()) throw wire::WireFault("figures that are not an object");
  MonthFigures figures;
  figures.studentsBilled = Whole(f, "students_billed");
  figures.regularLines = Tally(f, "regular_lines");
  figures.broughtForwardLines = Tally(f, "brought_forward_lines");
  figures.prepaymentOffsetLines = Tally(f, "prepayment_offset_lines");
  figures.carriedForwardLines = Tally(f, "carried_forward_lines");
  figures.closingRows = Tally(f, "closing_rows");
  figures.receivable = Tally(f, "receivable");
  figures.balancesCarried = Whole(f, "balances_carried");
  figures.owedCarried = Amount(f, "owed_carried");
  figures.creditsCarried = Amount(f, "credits_carried");
  figures.handSavedStudents = Whole(f, "hand_saved_students");
  return figures;
}

// For answers and kept reports, whose texts do not go through the length limits and control
// character check that Value applies to requests.
std::string Text(const json& object, const char* name) { return wire::TextField(object, name); }

json ReportJson(const ClassReport& report) {
  const ClassRunOutcome& outcome = report.outcome;
  json entry = {{kClassNo, outcome.classNo},
                {kDone, outcome.done},
                {kFailedStep, outcome.failedStep},
                {kReason, outcome.reason},
                {kMilliseconds, report.duration.count()}};
  // The error and both sets of figures are written only when present. ReportOf takes a missing
  // field as none, so a class that failed before its second count comes back with "before" and
  // without "after".
  if (outcome.error) {
    entry[kError] = {{kNumber, outcome.error->Number()},
                     {kDescription, outcome.error->Description()},
                     {kStatement, outcome.error->Statement()},
                     {kKind, wire::KindName(outcome.error->Kind())}};
  }
  if (report.before) entry[kBefore] = FiguresJson(*report.before);
  if (report.after) entry[kAfter] = FiguresJson(*report.after);
  return entry;
}

ClassReport ReportOf(const json& entry) {
  if (!entry.is_object()) throw wire::WireFault("a class's report that is not an object");
  ClassReport report;
  report.outcome.classNo = Text(entry, kClassNo);
  const auto done = entry.find(kDone);
  if (done == entry.end() || !done->is_boolean()) throw wire::WireFault("no truth field \"done\"");
  report.outcome.done = done->get<bool>();
  report.outcome.failedStep = Text(entry, kFailedStep);
  report.outcome.reason = Text(entry, kReason);
  report.duration = std::chrono::milliseconds(Whole(entry, kMilliseconds));
  if (const auto error = entry.find(kError); error != entry.end()) {
    if (!error->is_object()) throw wire::WireFault("\"error\" is not an object");
    const auto kind = error->find(kKind);
    // A kind that is missing, not a text or of an unknown name becomes Other instead of a fault,
    // so that a failure can still be reported when the other end knows more kinds than this one.
    report.outcome.error =
        DbError(static_cast<long>(Whole(*error, kNumber)), Text(*error, kDescription), Text(*error, kStatement),
                kind != error->end() && kind->is_string()
                    ? wire::FailureKindNamed(kind->get<std::string>()).value_or(DbFailureKind::Other)
                    : DbFailureKind::Other);
  }
  if (const auto before = entry.find(kBefore); before != entry.end()) report.before = FiguresOf(*before);
  if (const auto after = entry.find(kAfter); after != entry.end()) report.after = FiguresOf(*after);
  return report;
}

// A list of class keys, each once.
std::vector<std::string> ClassList(const json& list) {
  // The order of the list is kept, since it is the order the classes run in. An empty list passes
  // here; both callers refuse it, and one that is too long, beforehand.
  std::vector<std::string> keys;
  for (const json& classNo : list) {
    if (!classNo.is_string()) throw wire::WireFault("a class that is not a text");
    const std::string key = classNo.get<std::string>();
    if (key.empty() || key.size() > kLongestValue || HoldsControl(key)) throw wire::WireFault("a class key no class has");
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) throw wire::WireFault("a class named twice");
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

std::string ClassRequestBody(const ClassRequest& request) {
  // These are the request's text fields apart from the class keys, which follow; a text field
  // added to RequestJson belongs in this list too.
  for (const std::string* value :
       {&request.userId, &request.computer, &request.runId, &request.shared.Branch, &request.shared.FeeYmText,
        &request.shared.AddFeeKind, &request.shared.DelFeeKind, &request.shared.SFeeMark, &request.shared.StudNo}) {
    CheckSendable(*value);
  }
  for (const std::string& classNo : request.classNos) CheckSendable(classNo);
  for (const std::string& classNo : request.ticked) CheckSendable(classNo);
  return Dump(RequestJson(request, false));
}

ClassRequest ReadClassRequestBody(std::string_view body, const wire::RequestStamp& stamp) {
  ClassRequest request;
  request.stamp = stamp;
  const json document = wire::ParseObject(body);
  // Any text is read first and then held against the two known words, so an unknown kind of work
  // is refused and does not fall through to a fee run.
  const std::string work = Value(document, kWork, kLongestValue);
  if (work != "fee_run" && work != "undo") throw wire::WireFault("\"work\" is neither fee_run nor undo");
  request.work = work == "undo" ? ClassWork::Undo : ClassWork::FeeRun;
  request.runId = Value(document, kRunId, kLongestValue, false);
  if (!IsRequestId(request.runId)) throw wire::WireFault("\"run_id\" is not 32 hexadecimal digits");
  request.userId = Value(document, kUser, kLongestUser, false);
  request.computer = Value(document, kComputer, kLongestComputer);
  request.processId = Whole(document, kProcess);
  request.shared.Branch = Value(document, kBranch, kLongestValue, false);
  // The month may be empty or unreadable as far as this reader is concerned: only its length and
  // characters are checked, and it is passed on as typed.
  request.shared.FeeYmText = Value(document, kFeeMonth, kLongestValue);
  request.shared.AddFeeKind = Value(document, kAddFeeKinds, kLongestCodeList);
  request.shared.DelFeeKind = Value(document, kDropFeeKinds, kLongestCodeList);
  request.shared.SFeeMark = Value(document, kPriceMark, kLongestValue);
  request.shared.StudNo = Value(document, kStudent, kLongestValue);
  const auto classNos = document.find(kClassNos);
  if (classNos == document.end() || !classNos->is_array() || classNos->empty() || classNos->size() > kMostClasses) {
    throw wire::WireFault("no list of classes \"class_nos\"");
  }
  request.classNos = ClassList(*classNos);
  // A missing field means no ticked classes, while an empty array is a fault. An empty list thus
  // has one form on the wire, the one RequestJson writes, and the digest taken after reading
  // agrees with the sender's.
  if (const auto ticked = document.find(kTicked); ticked != document.end()) {
    if (!ticked->is_array() || ticked->empty() || ticked->size() > kMostClasses) {
      throw wire::WireFault("no list of classes \"ticked\"");
    }
    request.ticked = ClassList(*ticked);
    // The classes a request runs are among those the clerk ticked.
    for (const std::string& classNo : request.classNos) {
      // With "ticked" A, B, C a request for A and C passes, and one for A and D is refused at D.
      // The order of the two lists is not compared.
      if (std::find(request.ticked.begin(), request.ticked.end(), classNo) == request.ticked.end()) {
        throw wire::WireFault("a class of \"class_nos\" not in \"ticked\"");
      }
    }
  }
  return request;
}

// The order of the classes counts: the same ID with A, B and then with B, A gives two different
// digests.
std::string ClassRequestDigest(const ClassRequest& request) { return Sha256Hex(Dump(RequestJson(request, true))); }

// Whether the run is a dry one comes from the caller, as the body holds no such field. With the
// work it gives one of four kinds: an undo with dryRun true is UndoPreview, a fee run with it
// false is Run.
RunIdentity RunOfRequest(const ClassRequest& request, bool dryRun) {
  RunKind kind = dryRun ? RunKind::Preview : RunKind::Run;
  if (request.work == ClassWork::Undo) kind = dryRun ? RunKind::UndoPreview : RunKind::Undo;
  return {.runId = request.runId,
          .kind = kind,
          .userId = request.userId,
          .computer = request.computer,
          .processId = request.processId};
}

std::string ClassAnswerBody(const ClassAnswer& answer) {
  // An answer in progress carries no classes, even if some are set in it.
  if (answer.inProgress) return Dump(json{{kState, kInProgress}});
  json list = json::array();
  for (const AnsweredClass& answered : answer.classes) {
    json entry = ReportJson(answered.report);
    // The pause is added here and not in ReportJson, so a report kept through ClassReportText does
    // not hold it.
    entry[kPause] = answered.pauseMilliseconds;
    list.push_back(std::move(entry));
  }
  return Dump(json{{kState, kAnswered}, {kClasses, std::move(list)}});
}

ClassReply ReadClassAnswer(std::string_view body) {
  const json reply = wire::ParseObject(body);
  ClassReply result;
  result.failure = wire::FailureIn(reply);
  // The failure is looked for first and ends the reading, so a refusal needs no "state" field. The
  // caller gets either a failure or an answer, not both.
  if (result.failure) return result;
  const std::string state = Text(reply, kState);
  ClassAnswer answer;
  if (state == kInProgress) {
    answer.inProgress = true;
  } else if (state == kAnswered) {
    const auto classes = reply.find(kClasses);
    if (classes == reply.end() || !classes->is_array()) throw wire::WireFault("no list of classes");
    for (const json& entry : *classes) {
      answer.classes.push_back({ReportOf(entry), static_cast<int>(Whole(entry, kPause))});
    }
  } else {
    throw wire::WireFault("an answer of an unknown state");
  }
  result.answer = std::move(answer);
  return result;
}

std::string ClassReportText(const ClassReport& report) { return Dump(ReportJson(report)); }

// Reads with the same rules as an answer's entries. A field newly required in ReportOf would
// therefore make reports kept before the change unreadable, not just answers from the other end.
ClassReport ReadClassReportText(std::string_view text) { return ReportOf(wire::ParseObject(text)); }

}  // namespace tq
