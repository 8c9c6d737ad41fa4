#pragma once
// The remote mode's class request, one place for the client and the tier:
// what a direct run of a class needs (the branch, the class, the month as
// typed, the added and dropped fee kinds, the price mark, the one student,
// the user and who runs it), with the request's stamp; and the tier's
// answer, the class's report as the direct run's loop makes it. A dry run
// sends its classes in one request and gets each class's report back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/remote_wire.h"
#include "feerun/class_loop.h"
#include "feerun/fee_run_request.h"
#include "feerun/run_record.h"
#include "feerun/run_report.h"

namespace tq {

// The computer's name goes into the run-lock row's holder at the tier, 200
// characters at most with the user and the request.
inline constexpr size_t kLongestComputer = 60;

struct ClassRequest {
  wire::RequestStamp stamp;
  ClassWork work = ClassWork::FeeRun;
  // The clerk's run, the same in each request of it, as the run record
  // keeps it and a refused clerk reads it: the run's id, the user, the
  // computer and the process.
  std::string runId;
  std::string userId;
  std::string computer;
  long long processId = 0;
  FeeRunRequest shared;               // ClassNo empty: the classes are below
  std::vector<std::string> classNos;  // in the order they run, each once
  // Every class the clerk ticked for the run, in their order, sent with the
  // run's requests until the tier has answered one: the tier puts each on
  // record as not run yet, once a run, before the first class runs (a
  // request sent again adds none). Empty: the tier puts on record only the
  // classes it runs, as an earlier client asks.
  std::vector<std::string> ticked;
};

// The clerk's run at the tier, as the run record keeps it.
RunIdentity RunOfRequest(const ClassRequest& request, bool dryRun);

// The operation's body; its stamp travels in the envelope. Throws
// wire::WireFault for a value that cannot go on the wire (a line end or
// another control character).
std::string ClassRequestBody(const ClassRequest& request);
// The body read once, with the stamp of its envelope. Throws
// wire::WireFault for a body that does not follow the format or holds a
// value no class, month or user can have.
ClassRequest ReadClassRequestBody(std::string_view body, const wire::RequestStamp& stamp);
// What makes two requests of one ID the same request: everything but the
// time stamp, as a digest.
std::string ClassRequestDigest(const ClassRequest& request);

// The tier's answer: each class's report, in the order asked, with how
// long its run would have paused in a direct run, so that the client keeps
// the window's rhythm between classes; or that the request is still at
// work (an earlier sending of the same ID holds a class, or the database
// file is busy with another writer), to be asked again.
struct AnsweredClass {
  ClassReport report;
  int pauseMilliseconds = 0;
};
struct ClassAnswer {
  bool inProgress = false;
  std::vector<AnsweredClass> classes;
};
std::string ClassAnswerBody(const ClassAnswer& answer);

// Throws wire::WireFault for a body that does not follow the format; a
// refusal or a failure of the tier comes as `failure`.
struct ClassReply {
  std::optional<ClassAnswer> answer;
  std::optional<wire::Failure> failure;
};
ClassReply ReadClassAnswer(std::string_view body);

// One class's report as the tier keeps it for a request asked again, and
// reads it back. The reading throws wire::WireFault.
std::string ClassReportText(const ClassReport& report);
ClassReport ReadClassReportText(std::string_view text);

}  // namespace tq
