#include "feerun/remote_class_route.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/host.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/http_status.h"
#include "data/malformed_reply.h"
#include "data/remote_object.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/run_lock.h"
#include "feerun/class_request.h"
#include "feerun/class_unit.h"
#include "feerun/unconfirmed_requests.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;

// A reply lost on the way (the link dropped, the tier could not be reached
// or was restarting, a balancer found no tier) is asked for again under the
// same ID, a little later each time, for as long as a tier's restart or a
// balancer's move to another tier takes; then the class is told as not
// known rather than as failed. The time can be set, in seconds, by
// TQ47150_TIER_RIDE_OUT (a test's run, a site whose tier restarts slowly).
constexpr auto kRideOut = std::chrono::seconds(30);
constexpr const char* kRideOutVariable = "TQ47150_TIER_RIDE_OUT";
constexpr auto kFirstWaitAfterALostReply = std::chrono::milliseconds(250);
constexpr auto kLongestWaitAfterALostReply = std::chrono::seconds(8);
// A tier that let a whole reply time pass without an answer is asked once
// more: a tier that stops answering costs the clerk two reply times, not
// minutes for each try.
constexpr int kAsksAfterASilentTier = 1;
// A request the tier could not begin on for another run's conflicting
// work (on a cluster: a node that certified the other first) is asked for
// again this many times.
constexpr int kAsksAfterAConflict = 3;
constexpr auto kWaitAfterAConflict = std::chrono::milliseconds(200);
// How often a request the tier is still at work on is asked again.
constexpr auto kWaitWhileInProgress = std::chrono::seconds(1);

constexpr std::string_view kAskingAgain = "與遠端服務的連線中斷，再次詢問本班級的結果";
constexpr std::string_view kConflictAtTheTier = "與其他轉檔衝突，再次要求處理本班級";

// Nothing reached the tier, the link broke off, or no reply came in time.
bool LostOnTheWay(const DbError& error) {
  return error.Kind() == DbFailureKind::ConnectionLost || error.Kind() == DbFailureKind::TimeOut;
}

Clock::duration RideOut() {
  const char* set = std::getenv(kRideOutVariable);
  if (set == nullptr || *set == '\0') return kRideOut;
  char* end = nullptr;
  const double seconds = std::strtod(set, &end);
  if (end == set || *end != '\0' || !(seconds >= 0) || seconds > 86400) return kRideOut;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Why a class is not known, and where its outcome will show.
std::string UnconfirmedReason(const std::string& requestId, std::string_view cause) {
  return "遠端服務可能已處理本班級，但無法得知結果（" + std::string(cause) + "；要求代號 " + requestId +
         "）。請勿當作失敗：結果會記在「轉檔紀錄」（批次：--history），下次轉檔或啟動時也會告知；確定未完成時再重新轉檔即可";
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
  if (!earlierAsked_) {
    earlierAsked_ = true;
    ShowSettledRequests(data_);
  }
  if (answered_.find(at.number) == answered_.end()) Ask(at);
  const auto [report, pause] = answered_.at(at.number);
  answered_.erase(at.number);
  // The window's rhythm between classes, where the direct run paused.
  if (at.number < at.count) data_.HostInterface().Pause(pause);
  if (report.outcome.classNo != request.ClassNo) {
    return {.outcome = ClassRunOutcome::Failed(request.ClassNo,
                                               {.reason = "遠端服務的回覆與班級不符：" + report.outcome.classNo})};
  }
  return report;
}

ClassRequest ClassesAtTier::RequestFor(std::vector<std::string> classNos) const {
  ClassRequest asked;
  asked.stamp.requestId = NewRequestId();
  asked.work = settings_.work;
  asked.runId = run_.runId;
  asked.userId = run_.userId;
  asked.computer = run_.computer.substr(0, kLongestComputer);
  asked.processId = run_.processId;
  asked.shared = shared_;
  asked.shared.ClassNo.clear();
  asked.classNos = std::move(classNos);
  return asked;
}

void ClassesAtTier::RecordStopped(const std::vector<std::string>& classNos) {
  // A dry run's classes are all in its one request, answered together.
  if (settings_.dryRun || classNos.empty()) return;
  ClassRequest asked = RequestFor(classNos);
  // A short while only: the clerk has asked to stop.
  constexpr int kTries = 3;
  for (int tried = 0; tried < kTries; ++tried) {
    if (tried > 0) WaitFor(data_.HostInterface(), kFirstWaitAfterALostReply * tried);
    // The same ID every time: a request asked again writes the rows once.
    asked.stamp.time = SecondsNow();
    asked.stamp.branch = wire::IsEnvelopeBranch(asked.shared.Branch) ? asked.shared.Branch : std::string();
    try {
      const ClassReply reply = ReadClassAnswer(data_.CallTier(wire::kRunStoppedPath, asked.stamp, ClassRequestBody(asked)));
      if (reply.answer && !reply.answer->inProgress) return;
      if (reply.failure && reply.failure->kind != DbFailureKind::ConnectionLost) return;
    } catch (const RemoteTierUnreachable&) {
      // Asked again.
    } catch (const DbError& error) {
      // A tier of an earlier version knows no such path: the run ends as it did.
      if (!LostOnTheWay(error)) return;
    } catch (const wire::WireFault&) {
      return;
    }
  }
}

void ClassesAtTier::Ask(const ClassPosition& at) {
  const size_t first = static_cast<size_t>(at.number - 1);
  const size_t count = settings_.dryRun || !settings_.paced ? classNos_.size() - first : 1;
  ClassRequest asked = RequestFor({classNos_.begin() + static_cast<long>(first),
                                   classNos_.begin() + static_cast<long>(first + count)});
  // Until the tier has answered a request of the run: a dry run's record is
  // written when its one request ends.
  if (!settings_.dryRun && !tickedOnRecord_) asked.ticked = classNos_;
  const std::string_view path = settings_.dryRun ? wire::kRunClassesPath : wire::kRunClassPath;

  // The tier ran none of the classes asked for: each is not run, with the
  // first one's reason; its error box is shown once.
  const auto failAll = [&](std::string reason, std::optional<DbError> error) {
    for (size_t i = 0; i < count; ++i) {
      answered_[at.number + static_cast<int>(i)] = {
          {.outcome = ClassRunOutcome::NotTried(asked.classNos[i],
                                              {.reason = reason, .error = i == 0 ? error : std::nullopt})},
          0};
    }
  };
  // The tier may have run the classes: each is told as not known, and the
  // request waits in the clerk's file to be asked about later.
  const auto unconfirmAll = [&](std::string_view cause, std::optional<DbError> error) {
    std::string reason = UnconfirmedReason(asked.stamp.requestId, cause);
    try {
      NoteUnconfirmedRequest({.requestId = asked.stamp.requestId,
                              .tier = MaskPassword(data_.Context().ConnectionText),
                              .branch = shared_.Branch,
                              .feeYm = shared_.FeeYmText,
                              .classNos = asked.classNos,
                              .sentAt = SecondsNow()});
    } catch (const std::exception& fault) {
      reason += "（" + std::string(fault.what()) + "）";
    }
    for (size_t i = 0; i < count; ++i) {
      answered_[at.number + static_cast<int>(i)] = {
          {.outcome = ClassRunOutcome::Unconfirmed(asked.classNos[i],
                                                   {.reason = reason, .error = i == 0 ? error : std::nullopt})},
          0};
    }
  };
  const Clock::time_point giveUp = Clock::now() + settings_.writerWait;
  // From the first reply lost: how long it is asked for again, and how long
  // the next pause is.
  std::optional<Clock::time_point> rideOutEnds;
  Clock::duration nextWait = kFirstWaitAfterALostReply;
  // A sending whose reply was lost may have reached the tier and run.
  bool mayHaveRun = false;
  int silentReplies = 0;
  int conflicts = 0;
  // True: asked again after a pause; false: the ride-out is over.
  const auto askAgainAfterALoss = [&](bool sendingMayHaveRun) {
    if (sendingMayHaveRun) mayHaveRun = true;
    const Clock::time_point now = Clock::now();
    if (!rideOutEnds) rideOutEnds = now + RideOut();
    if (now >= *rideOutEnds) return false;
    observer_.ClassWaiting(at, kAskingAgain);
    WaitFor(data_.HostInterface(), std::min<Clock::duration>(nextWait, *rideOutEnds - now));
    nextWait = std::min<Clock::duration>(nextWait * 2, kLongestWaitAfterALostReply);
    return true;
  };
  // No answer of the classes will come: once a sending whose reply was
  // lost may have run them, they are not known, whatever a later sending
  // met; else they fail with the reason.
  const auto endWithout = [&](const std::string& reason, const std::optional<DbError>& error) {
    if (mayHaveRun && !settings_.dryRun) {
      unconfirmAll(error ? error->Description() : reason, error);
    } else {
      failAll(reason, error);
    }
  };
  // The ride-out is over.
  const auto lostForGood = [&](const DbError& error) {
    lost_ = true;
    endWithout(DbErrorReason(error), error);
  };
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
    } catch (const RemoteTierUnreachable& error) {
      // Nothing of this sending reached the tier, or the tier said it ran
      // none of it.
      if (askAgainAfterALoss(false)) continue;
      lostForGood(error);
      return;
    } catch (const DbError& error) {
      if (!LostOnTheWay(error)) {
        endWithout(DbErrorReason(error), error);
        return;
      }
      const bool silent = error.Kind() == DbFailureKind::TimeOut;
      if ((!silent || silentReplies++ < kAsksAfterASilentTier) && askAgainAfterALoss(true)) continue;
      lostForGood(error);
      return;
    }
    ClassReply reply;
    try {
      reply = ReadClassAnswer(body);
    } catch (const wire::WireFault& fault) {
      const DbError error = MalformedReplyError(
          {.tier = MaskPassword(data_.Context().ConnectionText), .fault = fault.what(), .statement = text});
      endWithout(DbErrorReason(error), error);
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
      // A tier that is stopping, or lost its database before the first
      // class, ran nothing of the request: behind a balancer another tier
      // answers it when asked again, or this one once it is back.
      if (error.Kind() == DbFailureKind::ConnectionLost) {
        if (askAgainAfterALoss(false)) continue;
        lostForGood(error);
        return;
      }
      endWithout(DbErrorReason(error), error);
      return;
    }
    if (reply.answer->inProgress) {
      // An earlier sending of this request holds a class, or the database
      // file is busy with another writer: asked again until the wait ends,
      // and then not known, since that sending may yet finish the class.
      if (Clock::now() >= giveUp) {
        if (settings_.dryRun) {
          failAll("遠端服務在等候時限內仍未處理本班級（資料庫正由其他轉檔使用），請稍後再試算", std::nullopt);
        } else {
          unconfirmAll("遠端服務在等候時限內仍在處理本班級，或資料庫正由其他轉檔使用", std::nullopt);
        }
        return;
      }
      observer_.ClassWaiting(at, kWaitingForAnotherRun);
      WaitFor(data_.HostInterface(), kWaitWhileInProgress);
      continue;
    }
    // The tier may answer the first classes only, when they took long; the
    // rest are asked for when their turn comes.
    const size_t answered = reply.answer->classes.size();
    if (answered == 0 || answered > count || (settings_.dryRun && answered != count)) {
      const DbError error = MalformedReplyError(
          {.tier = MaskPassword(data_.Context().ConnectionText), .fault = "班級數不符", .statement = text});
      endWithout(DbErrorReason(error), error);
      return;
    }
    tickedOnRecord_ = true;
    for (size_t i = 0; i < answered; ++i) {
      answered_[at.number + static_cast<int>(i)] = {std::move(reply.answer->classes[i].report),
                                                     reply.answer->classes[i].pauseMilliseconds};
    }
    return;
  }
}

}  // namespace tq
