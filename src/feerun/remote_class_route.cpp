#include "feerun/remote_class_route.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/host.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/http_status.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/run_lock.h"
#include "feerun/class_request.h"
#include "feerun/class_unit.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;

// A reply lost on the way (the link dropped, the tier could not be
// reached) is asked for again this many times, a little later each time;
// one that did not come in time once only, since each try waits out the
// whole reply time: a tier that stops answering fails the classes still
// to come at once rather than after minutes each.
constexpr int kAsksAfterALostReply = 3;
constexpr int kAsksAfterASilentTier = 1;
constexpr auto kFirstWaitAfterALostReply = std::chrono::seconds(1);
// A request the tier could not begin on for another run's conflicting
// work (on a cluster: a node that certified the other first) is asked for
// again this many times.
constexpr int kAsksAfterAConflict = 3;
constexpr auto kWaitAfterAConflict = std::chrono::milliseconds(200);
// How often a request the tier is still at work on is asked again.
constexpr auto kWaitWhileInProgress = std::chrono::seconds(1);

constexpr std::string_view kAskingAgain = "與遠端服務的連線中斷，再次詢問本班級的結果";
constexpr std::string_view kConflictAtTheTier = "與其他轉檔衝突，再次要求處理本班級";
constexpr std::string_view kAtWorkAtTheTier = "等待其他轉檔完成後處理";
constexpr std::string_view kStillAtWork =
    "遠端服務在等候時限內仍未處理本班級（本班級或資料庫正由其他轉檔使用）；本班級未處理或稍後才完成，請稍後再轉檔";

ClassReport Failed(const std::string& classNo, std::string reason, std::optional<DbError> error = std::nullopt) {
  return FailedClassReport(classNo, "", std::move(reason), std::move(error));
}

// Nothing reached the tier, the link broke off, or no reply came in time.
bool LostOnTheWay(const DbError& error) {
  return error.Kind() == DbFailureKind::ConnectionLost || error.Kind() == DbFailureKind::TimeOut;
}

// Waits, whatever the pacing: the tier is to be asked again, and the
// screen stays alive meanwhile.
void WaitFor(Host& host, Clock::duration wait) {
  const Clock::time_point until = Clock::now() + wait;
  while (Clock::now() < until) {
    host.PumpMessages();
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(50)));
  }
}

}  // namespace

ClassesAtTier::ClassesAtTier(DataAccess& data, const FeeRunRequest& shared, const std::vector<std::string>& classNos,
                             ClassLoopObserver& observer, const ClassLoopSettings& settings, RunIdentity run)
    : data_(data), shared_(shared), classNos_(classNos), observer_(observer), settings_(settings), run_(std::move(run)) {}

ClassReport ClassesAtTier::Run(const FeeRunRequest& request, const ClassPosition& at) {
  if (answered_.find(at.number) == answered_.end()) Ask(at);
  const auto [report, pause] = answered_.at(at.number);
  answered_.erase(at.number);
  // The window's rhythm between classes, where the direct run paused.
  if (at.number < at.count) data_.HostInterface().Pause(pause);
  if (report.outcome.classNo != request.ClassNo) {
    return Failed(request.ClassNo, "遠端服務的回覆與班級不符：" + report.outcome.classNo);
  }
  return report;
}

void ClassesAtTier::Ask(const ClassPosition& at) {
  const size_t first = static_cast<size_t>(at.number - 1);
  const size_t count = settings_.dryRun || !settings_.paced ? classNos_.size() - first : 1;
  ClassRequest asked;
  asked.stamp.requestId = NewRequestId();
  asked.work = settings_.work;
  asked.runId = run_.runId;
  asked.userId = run_.userId;
  asked.computer = run_.computer.substr(0, kLongestComputer);
  asked.processId = run_.processId;
  asked.shared = shared_;
  asked.shared.ClassNo.clear();
  asked.classNos.assign(classNos_.begin() + static_cast<long>(first),
                        classNos_.begin() + static_cast<long>(first + count));
  const std::string_view path = settings_.dryRun ? wire::kRunClassesPath : wire::kRunClassPath;

  // Every class asked for fails with the first one's reason; its error box
  // is shown once.
  const auto failAll = [&](std::string reason, std::optional<DbError> error) {
    for (size_t i = 0; i < count; ++i) {
      answered_[at.number + static_cast<int>(i)] = {
          Failed(asked.classNos[i], reason, i == 0 ? error : std::nullopt), 0};
    }
  };
  const Clock::time_point giveUp = Clock::now() + settings_.writerWait;
  int lostReplies = 0;
  int silentReplies = 0;
  int conflicts = 0;
  for (;;) {
    // The same ID every time: a request asked again is answered, not run again.
    asked.stamp.time = SecondsNow();
    asked.stamp.branch = wire::IsEnvelopeBranch(asked.shared.Branch) ? asked.shared.Branch : std::string();
    std::string text;
    try {
      text = ClassRequestBody(asked);
    } catch (const wire::WireFault& fault) {
      failAll(fault.what(), std::nullopt);
      return;
    }
    std::string body;
    try {
      body = data_.CallTier(path, asked.stamp, text);
    } catch (const DbError& error) {
      const bool silent = error.Kind() == DbFailureKind::TimeOut;
      if (LostOnTheWay(error) && lostReplies < kAsksAfterALostReply &&
          (!silent || silentReplies < kAsksAfterASilentTier)) {
        ++lostReplies;
        if (silent) ++silentReplies;
        observer_.ClassWaiting(at, kAskingAgain);
        WaitFor(data_.HostInterface(), kFirstWaitAfterALostReply * lostReplies);
        continue;
      }
      lost_ = LostOnTheWay(error);
      failAll(DbErrorReason(error), error);
      return;
    }
    ClassReply reply;
    try {
      reply = ReadClassAnswer(body);
    } catch (const wire::WireFault& fault) {
      const DbError error(wire::kMalformedReply,
                          "遠端服務的回覆格式不正確：" + MaskPassword(data_.Context().ConnectionText) + "（" + fault.what() + "）",
                          text);
      failAll(DbErrorReason(error), error);
      return;
    }
    if (reply.failure) {
      // Nothing of the request stands where the tier met it; asked again
      // under the same ID, classes it did run are answered, not run again.
      if (reply.failure->kind == DbFailureKind::Conflict && conflicts < kAsksAfterAConflict) {
        ++conflicts;
        observer_.ClassWaiting(at, kConflictAtTheTier);
        WaitFor(data_.HostInterface(), kWaitAfterAConflict * conflicts);
        continue;
      }
      const DbError error = wire::ClerkErrorOf(*reply.failure, http::kOk, text);
      // A tier that is stopping ran nothing of the request: behind a
      // balancer another tier answers it when asked again.
      if (error.Kind() == DbFailureKind::ConnectionLost && lostReplies < kAsksAfterALostReply) {
        ++lostReplies;
        observer_.ClassWaiting(at, kAskingAgain);
        WaitFor(data_.HostInterface(), kFirstWaitAfterALostReply * lostReplies);
        continue;
      }
      failAll(DbErrorReason(error), error);
      return;
    }
    if (reply.answer->inProgress) {
      // An earlier sending of this request holds a class, or the database
      // file is busy with another writer: asked again until the wait ends.
      if (Clock::now() >= giveUp) {
        failAll(std::string(kStillAtWork), std::nullopt);
        return;
      }
      observer_.ClassWaiting(at, kAtWorkAtTheTier);
      WaitFor(data_.HostInterface(), kWaitWhileInProgress);
      continue;
    }
    // The tier may answer the first classes only, when they took long; the
    // rest are asked for when their turn comes.
    const size_t answered = reply.answer->classes.size();
    if (answered == 0 || answered > count || (settings_.dryRun && answered != count)) {
      const DbError error(wire::kMalformedReply,
                          "遠端服務的回覆格式不正確：" + MaskPassword(data_.Context().ConnectionText) + "（班級數不符）", text);
      failAll(DbErrorReason(error), error);
      return;
    }
    for (size_t i = 0; i < answered; ++i) {
      answered_[at.number + static_cast<int>(i)] = {std::move(reply.answer->classes[i].report),
                                                     reply.answer->classes[i].pauseMilliseconds};
    }
    return;
  }
}

}  // namespace tq
