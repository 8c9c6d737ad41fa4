// The tier's own work, asked by name rather than as SQL: the named reads,
// a class's whole run through the core's class loop on one pooled
// connection, and a dry run of several classes in one transaction.
#include <chrono>

#include "common/host.h"
#include "common/number_text.h"
#include "data/db_error.h"
#include "data/named_read.h"
#include "data/program_context.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/run_lock.h"
#include "feerun/class_loop.h"
#include "feerun/class_request.h"
#include "remotetier/named_reads.h"
#include "remotetier/request_checks.h"
#include "remotetier/run_requests.h"
#include "remotetier/tier_service.h"
#include "startup/startup.h"

namespace tq::tier {
namespace {

constexpr int kOk = 200;
constexpr int kAccepted = 202;
constexpr int kForbidden = 403;
constexpr int kFault = 500;
constexpr int kUnavailable = 503;

// A class that waits this long for another writer of a SQLite file is
// answered "in progress", so that the client asks again rather than its
// request outliving the client's wait for a reply.
constexpr auto kTierWriterWait = std::chrono::seconds(20);
// The record of a request is kept this long, far longer than a client asks
// again or a request's time stamp is accepted; older rows are purged at
// most once an hour.
constexpr int kKeptDays = 7;
constexpr long long kPurgeEverySeconds = 3600;
// No screen or batch asks more at once.
constexpr size_t kMostReads = 64;
constexpr size_t kLongestArgument = 200;

// The tier's host: there is no clerk to show a box to (the client shows the
// class's boxes from its outcome), and it never sleeps: it adds up the
// pauses a class asks for, which the client then keeps between classes.
class TierHost : public Host {
 public:
  void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
  void PumpMessages() override {}
  void Pause(int milliseconds) override {
    if (milliseconds > 0) paused_ += milliseconds;
  }
  bool LaunchAndWait(const std::string&, const std::string&) override { return false; }
  int Paused() const { return paused_; }

 private:
  int paused_ = 0;
};

class Unobserved : public ClassLoopObserver {};

// The pooled connection as the held connection of a direct run's context,
// given back to the pool's loan at the end.
class LentConnection {
 public:
  LentConnection(ConnectionPool::Borrowed& borrowed, ProgramContext& context)
      : borrowed_(borrowed), context_(context) {
    context_.DirectConnection = std::move(borrowed_.Owned());
  }
  ~LentConnection() { borrowed_.Owned() = std::move(context_.DirectConnection); }
  LentConnection(const LentConnection&) = delete;
  LentConnection& operator=(const LentConnection&) = delete;

 private:
  ConnectionPool::Borrowed& borrowed_;
  ProgramContext& context_;
};

// The classes of the request through the core's class loop, as a direct run
// of the user on this connection runs them.
RunReport RunOnConnection(ConnectionPool::Borrowed& connection, const ClassRequest& asked, TierHost& host,
                          const ClassLoopSettings& settings) {
  ProgramContext context;
  context.UserId = asked.userId;
  context.Branch = asked.shared.Branch;
  context.AccessMode = AccessMode::Direct;
  RunReport report;
  {
    const LentConnection lent(connection, context);
    DataAccess data(context, host);
    Unobserved observer;
    report = tq::RunClasses(data, asked.shared, asked.classNos, observer, settings);
  }
  // A connection that met an error may hold anything: it is not reused.
  for (const ClassReport& c : report.classes) {
    if (c.outcome.error) connection.Discard();
  }
  return report;
}

ClassRequest ReadClassRequest(const std::string& text) {
  try {
    return ReadClassRequestText(text);
  } catch (const wire::WireFault& fault) {
    RefuseForm(fault.what());
  }
}

// The right the user's groups must hold, asked as start-up asks it.
void CheckProgramRight(Connection& connection, const std::string& userId) {
  const ResultSet rows = connection.Query(ProgramRightRead(userId, kThisProgramId).query);
  if (ReadWholeNumber(rows.Value(0).value_or("0")) > 0) return;
  throw RequestRefused(kForbidden, {wire::kNoProgramRight, "使用者 " + userId + " 沒有使用本程式（" +
                                                                std::string(kThisProgramId) +
                                                                "）的權限，遠端服務不予執行"});
}

wire::Failure FailureOf(const DbError& error) { return {error.Number(), error.Description()}; }

std::string ClassOutcome(const std::string& classNo, const std::string& outcome) { return classNo + " " + outcome; }

}  // namespace

template <typename Work>
TierReply TierService::GuardedWork(std::string_view body, std::string_view path, Work&& work) {
  try {
    const wire::AuthenticatedRequest request = ReadCheckedAuthenticatedRequest(body);
    const std::string text = AuthenticatedText(path, request, setup_.signing);
    wire::RequestStamp stamp;
    try {
      stamp = wire::ReadRequestStamp(text);
    } catch (const wire::WireFault& fault) {
      RefuseForm(fault.what());
    }
    CheckTimeStamp(stamp, SecondsNow());
    const auto take = [this] {
      try {
        return pool_.Take();
      } catch (const DbError& error) {
        throw RequestRefused(kUnavailable, FailureOf(error));
      }
    };
    return work(text, take);
  } catch (const RequestRefused& refused) {
    return {refused.HttpStatus(), wire::FailureBody(refused.Failure()),
            "refused " + std::to_string(refused.Failure().number)};
  } catch (const std::exception&) {
    return {kFault, wire::FailureBody({wire::kTierFault, "遠端服務內部錯誤"}), "fault"};
  }
}

void TierService::EnsureOwnTables(Connection& connection) {
  if (!runLockTableMade_) {
    EnsureRunLockTable(connection);
    runLockTableMade_ = true;
  }
  if (!runRequestTableMade_) {
    EnsureRunRequestTable(connection);
    runRequestTableMade_ = true;
  }
  const long long now = SecondsNow();
  long long last = lastPurge_;
  if (now - last < kPurgeEverySeconds || !lastPurge_.compare_exchange_strong(last, now)) return;
  try {
    connection.Execute(RunRequestPurge(connection.Dialect(), kKeptDays));
  } catch (const DbError&) {
    // Old rows only take room; the next purge tries again.
    lastPurge_ = 0;
  }
}

TierReply TierService::Read(std::string_view body) {
  return GuardedWork(body, wire::kReadPath, [&](const std::string& text, const auto& take) -> TierReply {
    wire::ReadsRequest asked;
    try {
      asked = wire::ReadReadsText(text);
    } catch (const wire::WireFault& fault) {
      RefuseForm(fault.what());
    }
    if (asked.reads.empty() || asked.reads.size() > kMostReads) {
      RefuseForm("一次要求 1 到 " + std::to_string(kMostReads) + " 項讀取");
    }
    std::vector<NamedRead> reads;
    for (const wire::ReadAsked& read : asked.reads) {
      for (const std::string& argument : read.arguments) {
        if (argument.size() > kLongestArgument) RefuseForm("讀取的引數過長");
      }
      std::optional<NamedRead> built = BuildNamedRead(read);
      if (!built) RefuseForm("遠端服務沒有這項讀取：" + read.name);
      reads.push_back(std::move(*built));
    }
    ConnectionPool::Borrowed connection = take();
    std::vector<wire::ReadAnswer> answers;
    for (const NamedRead& read : reads) {
      wire::ReadAnswer answer;
      try {
        const ResultSet rows = connection->Query(read.query);
        answer.rows = rows.Rows();
      } catch (const DbError& error) {
        connection.Discard();
        answer.failure = FailureOf(error);
      }
      answers.push_back(std::move(answer));
    }
    return {kOk, wire::ReadsReplyBody(answers), "read " + std::to_string(reads.size())};
  });
}

TierReply TierService::RunClass(std::string_view body) {
  return GuardedWork(body, wire::kRunClassPath, [&](const std::string& text, const auto& take) -> TierReply {
    const ClassRequest asked = ReadClassRequest(text);
    if (asked.classNos.size() != 1) RefuseForm("一次要求只能轉檔一個班級");
    const std::string& classNo = asked.classNos.front();
    const std::string& id = asked.stamp.requestId;
    ConnectionPool::Borrowed connection = take();
    try {
      CheckProgramRight(*connection, asked.userId);
      EnsureOwnTables(*connection);
      // The request asked again: the first outcome, once there is one.
      const std::string digest = ClassRequestDigest(asked);
      bool askedBefore = false;
      if (const std::optional<RunRequestRow> row = ReadRunRequest(*connection, id, false)) {
        if (row->digest != digest) {
          throw RequestRefused(kForbidden, {wire::kRequestIdReused, "要求代號已用於另一個要求，遠端服務不予執行"});
        }
        if (row->state != RequestState::Running) {
          const ClassAnswer answer{.inProgress = false, .report = ReadClassReportText(row->outcome),
                                   .pauseMilliseconds = 0};
          return {kOk, ClassAnswerBody(answer), ClassOutcome(classNo, "answered again")};
        }
        askedBefore = true;
      } else {
        askedBefore = !MarkRunRequest(*connection, id, digest);
      }

      RequestRecord record(id);
      TierHost host;
      RunReport report = RunOnConnection(connection, asked, host,
                                         ClassLoopSettings{.runClass = {},
                                                           .writerWait = kTierWriterWait,
                                                           .maxAttempts = 4,
                                                           .dryRun = false,
                                                           .record = &record});
      ClassReport& done = report.classes.front();
      const ClaimRefusal refusal = done.outcome.refusal;
      if (!done.outcome.done &&
          (refusal == ClaimRefusal::WriterBusy || (askedBefore && refusal == ClaimRefusal::HeldByAnotherRun))) {
        // An earlier sending of the request may be at work on the class, or
        // another writer holds the file: the client asks again.
        return {kAccepted, ClassAnswerBody({.inProgress = true, .report = {}, .pauseMilliseconds = 0}),
                ClassOutcome(classNo, "in progress")};
      }
      if (record.AnsweredEarlier()) {
        return {kOk, ClassAnswerBody({.inProgress = false, .report = done, .pauseMilliseconds = 0}),
                ClassOutcome(classNo, "answered again")};
      }
      if (!done.outcome.done) {
        try {
          connection->Execute(RunRequestOutcome(id, RequestState::Failed, ClassReportText(done), true));
        } catch (const DbError&) {
          // Unrecorded, a request asked again runs the class, which was
          // rolled back, once more.
          connection.Discard();
        }
      }
      return {kOk, ClassAnswerBody({.inProgress = false, .report = done, .pauseMilliseconds = host.Paused()}),
              ClassOutcome(classNo, done.outcome.done ? "done" : "failed")};
    } catch (const DbError& error) {
      connection.Discard();
      return {kOk, wire::FailureBody(FailureOf(error)), ClassOutcome(classNo, "error " + std::to_string(error.Number()))};
    } catch (const wire::WireFault& fault) {
      return {kFault, wire::FailureBody({wire::kTierFault, std::string("遠端服務的要求紀錄無法讀取：") + fault.what()}),
              ClassOutcome(classNo, "fault")};
    }
  });
}

TierReply TierService::RunClasses(std::string_view body) {
  return GuardedWork(body, wire::kRunClassesPath, [&](const std::string& text, const auto& take) -> TierReply {
    const ClassRequest asked = ReadClassRequest(text);
    ConnectionPool::Borrowed connection = take();
    try {
      CheckProgramRight(*connection, asked.userId);
      TierHost host;
      const RunReport report = RunOnConnection(connection, asked, host,
                                               ClassLoopSettings{.runClass = {},
                                                                 .writerWait = kTierWriterWait,
                                                                 .maxAttempts = 4,
                                                                 .dryRun = true,
                                                                 .record = nullptr});
      const int done = static_cast<int>(report.classes.size()) - FailedClassCount(report);
      return {kOk, DryRunAnswerBody(report.classes),
              "dry run " + std::to_string(done) + " of " + std::to_string(report.classes.size()) + " done"};
    } catch (const DbError& error) {
      connection.Discard();
      return {kOk, wire::FailureBody(FailureOf(error)), "error " + std::to_string(error.Number())};
    }
  });
}

}  // namespace tq::tier
