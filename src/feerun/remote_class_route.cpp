#include "feerun/remote_class_route.h"

#include <chrono>
#include <thread>

#include "common/host.h"
#include "data/data_access.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/run_lock.h"
#include "feerun/class_request.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;

// A reply lost on the way (the link dropped, the tier did not answer in
// time) is asked for again this many times, a little later each time.
constexpr int kAsksAfterALostReply = 3;
constexpr auto kFirstWaitAfterALostReply = std::chrono::seconds(1);
// How often a request the tier is still at work on is asked again.
constexpr auto kWaitWhileInProgress = std::chrono::seconds(1);

constexpr std::string_view kAskingAgain = "與遠端服務的連線中斷，再次詢問本班級的結果";
constexpr std::string_view kAtWorkAtTheTier = "等待其他轉檔完成後處理";
constexpr std::string_view kStillAtWork =
    "遠端服務在等候時限內仍未完成本班級（資料庫正由其他轉檔使用）；本班級未處理或稍後才完成，請稍後再轉檔";

ClassReport Failed(const std::string& classNo, std::string reason, std::optional<DbError> error = std::nullopt) {
  ClassReport report;
  report.outcome.classNo = classNo;
  report.outcome.reason = std::move(reason);
  report.outcome.error = std::move(error);
  return report;
}

// Nothing reached the tier, the link broke off, or no reply came in time.
bool LostOnTheWay(const DbError& error) {
  return error.Number() == wire::kTierUnreachable || error.Number() == wire::kCallBroken ||
         error.Number() == kRemoteTimeoutNumber;
}

// Waits without pacing's leave to skip it: the tier is to be asked again,
// and the screen stays alive meanwhile.
void WaitFor(Host& host, Clock::duration wait) {
  const Clock::time_point until = Clock::now() + wait;
  while (Clock::now() < until) {
    host.PumpMessages();
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(50)));
  }
}

ClassRequest RequestFor(DataAccess& data, const FeeRunRequest& shared, std::vector<std::string> classNos) {
  ClassRequest request;
  request.stamp.requestId = NewRequestId();
  request.userId = data.Context().UserId;
  request.holder = RunHolderText(data.Context());
  request.shared = shared;
  request.shared.ClassNo.clear();
  request.classNos = std::move(classNos);
  return request;
}

// A refusal or failure the tier answered, as the class's error.
DbError TierError(const wire::Failure& failure, const std::string& text) {
  return DbError(failure.number, failure.description, text);
}

DbError MalformedReply(const DataAccess& data, const wire::WireFault& fault, const std::string& text) {
  return DbError(wire::kMalformedReply,
                 "遠端服務的回覆格式不正確：" + data.Context().ConnectionText + "（" + fault.what() + "）", text);
}

}  // namespace

ClassesAtTier::ClassesAtTier(DataAccess& data, const FeeRunRequest& shared, const std::vector<std::string>& classNos,
                             ClassLoopObserver& observer, const ClassLoopSettings& settings)
    : data_(data), shared_(shared), classNos_(classNos), observer_(observer), settings_(settings) {}

ClassReport ClassesAtTier::Run(const FeeRunRequest& request, const ClassPosition& at) {
  return settings_.dryRun ? AskForDryRun(request, at) : AskForClass(request, at);
}

ClassReport ClassesAtTier::AskForClass(const FeeRunRequest& request, const ClassPosition& at) {
  ClassRequest asked = RequestFor(data_, shared_, {request.ClassNo});
  const Clock::time_point giveUp = Clock::now() + settings_.writerWait;
  int lostReplies = 0;
  for (;;) {
    // The same ID every time: a request asked again is answered, not run again.
    asked.stamp.time = SecondsNow();
    std::string text;
    try {
      text = ClassRequestText(asked);
    } catch (const wire::WireFault& fault) {
      return Failed(request.ClassNo, fault.what());
    }
    std::string body;
    try {
      body = data_.CallTier(wire::kRunClassPath, text);
    } catch (const DbError& error) {
      if (!LostOnTheWay(error)) return Failed(request.ClassNo, DbErrorReason(error), error);
      if (lostReplies == kAsksAfterALostReply) {
        lost_ = true;
        return Failed(request.ClassNo, DbErrorReason(error), error);
      }
      ++lostReplies;
      observer_.ClassWaiting(at, kAskingAgain);
      WaitFor(data_.HostInterface(), kFirstWaitAfterALostReply * lostReplies);
      continue;
    }
    ClassReply reply;
    try {
      reply = ReadClassAnswer(body);
    } catch (const wire::WireFault& fault) {
      const DbError error = MalformedReply(data_, fault, text);
      return Failed(request.ClassNo, DbErrorReason(error), error);
    }
    if (reply.failure) {
      const DbError error = TierError(*reply.failure, text);
      return Failed(request.ClassNo, DbErrorReason(error), error);
    }
    if (reply.answer->inProgress) {
      // The tier is at work on this request already, or the database file
      // is busy with another writer: asked again until the wait runs out.
      if (Clock::now() >= giveUp) return Failed(request.ClassNo, std::string(kStillAtWork));
      observer_.ClassWaiting(at, kAtWorkAtTheTier);
      WaitFor(data_.HostInterface(), kWaitWhileInProgress);
      continue;
    }
    ClassReport report = std::move(reply.answer->report);
    if (report.outcome.classNo != request.ClassNo) {
      const DbError error = MalformedReply(data_, wire::WireFault("the report of another class"), text);
      return Failed(request.ClassNo, DbErrorReason(error), error);
    }
    // The window's rhythm between classes, where the direct run paused.
    if (at.number < at.count) data_.HostInterface().Pause(reply.answer->pauseMilliseconds);
    return report;
  }
}

ClassReport ClassesAtTier::AskForDryRun(const FeeRunRequest& request, const ClassPosition& at) {
  if (!dryRunReports_) {
    const ClassRequest asked = RequestFor(data_, shared_, classNos_);
    ClassRequest stamped = asked;
    std::optional<ClassReport> failed;
    for (int lostReplies = 0;; ++lostReplies) {
      stamped.stamp.time = SecondsNow();
      std::string text;
      try {
        text = ClassRequestText(stamped);
        const DryRunReply reply = ReadDryRunAnswer(data_.CallTier(wire::kRunClassesPath, text));
        if (reply.failure) {
          const DbError error = TierError(*reply.failure, text);
          failed = Failed(request.ClassNo, DbErrorReason(error), error);
        } else if (reply.reports.size() != classNos_.size()) {
          const DbError error = MalformedReply(data_, wire::WireFault("not a report for each class"), text);
          failed = Failed(request.ClassNo, DbErrorReason(error), error);
        } else {
          dryRunReports_ = reply.reports;
        }
      } catch (const wire::WireFault& fault) {
        const DbError error = MalformedReply(data_, fault, text);
        failed = Failed(request.ClassNo, DbErrorReason(error), error);
      } catch (const DbError& error) {
        // A dry run writes nothing: asking it again runs it again, harmlessly.
        if (LostOnTheWay(error) && lostReplies < kAsksAfterALostReply) {
          observer_.ClassWaiting(at, kAskingAgain);
          WaitFor(data_.HostInterface(), kFirstWaitAfterALostReply * (lostReplies + 1));
          continue;
        }
        failed = Failed(request.ClassNo, DbErrorReason(error), error);
      }
      break;
    }
    if (failed) {
      // Every class of the dry run fails with it; its error box is shown once.
      dryRunReports_.emplace();
      for (const std::string& classNo : classNos_) dryRunReports_->push_back(Failed(classNo, failed->outcome.reason));
      return *failed;
    }
  }
  const size_t index = static_cast<size_t>(at.number - 1);
  ClassReport report = (*dryRunReports_)[index];
  if (report.outcome.classNo != request.ClassNo) {
    return Failed(request.ClassNo, "遠端服務的試算結果與班級不符：" + report.outcome.classNo);
  }
  return report;
}

}  // namespace tq
