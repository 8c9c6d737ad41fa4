// The tier's own work, asked by name rather than as SQL: the named reads,
// a class's whole run through the core's class loop on one pooled
// connection, and a dry run of several classes in one transaction.
#include <algorithm>
#include <chrono>

#include "common/host.h"
#include "common/number_text.h"
#include "data/db_error.h"
#include "data/named_read.h"
#include "data/program_context.h"
#include "data/program_tables.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/run_lock.h"
#include "feerun/class_loop.h"
#include "feerun/class_request.h"
#include "feerun/fee_months.h"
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
// A request of several classes starts no further class after this long:
// the classes done are answered, and the client asks for the rest anew, so
// that no reply keeps a client waiting past its time-out.
constexpr auto kClassesBudget = std::chrono::seconds(30);
constexpr size_t kLongestArgument = 200;

// The tier's host: there is no clerk to show a box to (the client shows the
// class's boxes from its outcome), and it never sleeps: it adds up the
// pauses a class asks for, which the client then keeps between classes.
class TierHost : public Host {
 public:
  void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
  // The client asks its clerk before it sends anything; nothing is asked here.
  bool AskYesNo(std::string_view, std::string_view) override { return false; }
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

// Classes through the core's class loop, as a direct run of the user on
// this connection runs them: the one of `request`, or those given.
RunReport RunOnConnection(ConnectionPool::Borrowed& connection, const std::string& userId,
                          const FeeRunRequest& request, TierHost& host, const ClassLoopSettings& settings,
                          std::vector<std::string> classNos = {}) {
  if (classNos.empty()) classNos.push_back(request.ClassNo);
  ProgramContext context;
  context.UserId = userId;
  context.Branch = request.Branch;
  context.AccessMode = AccessMode::Direct;
  RunReport report;
  {
    const LentConnection lent(connection, context);
    DataAccess data(context, host);
    Unobserved observer;
    report = tq::RunClasses(data, request, classNos, observer, settings);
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
  const ResultSet rows = connection.Query(ProgramRightRead(userId, kProgramId).query);
  if (ReadWholeNumber(rows.Value(0).value_or("0")) > 0) return;
  throw RequestRefused(kForbidden, {wire::kNoProgramRight,
                                    "使用者 " + userId + " 沒有使用本程式（" + std::string(kProgramId) +
                                        "）的權限，遠端服務不予執行",
                                    DbFailureKind::Refused});
}

// The clerk, as a refused clerk reads who holds a class.
std::string HolderOf(const ClassRequest& asked) {
  return RunHolderText(asked.userId, asked.computer, asked.processId);
}

// The log line's outcome: each class and how it ended.
std::string Outcomes(const std::string& said) { return said.empty() ? std::string() : said.substr(1); }

// The database went away under the class: the classes after it are not tried.
bool LostTheDatabase(const DbError& error) { return error.Kind() == DbFailureKind::ConnectionLost; }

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
        throw RequestRefused(kUnavailable, TierFailureOf(error, setup_.statementTimeoutSeconds));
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
  if (!runTablesMade_) {
    EnsureRunTables(connection);
    runTablesMade_ = true;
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
    if (asked.reads.empty() || asked.reads.size() > wire::kMostReadsPerRequest) {
      RefuseForm("一次要求 1 到 " + std::to_string(wire::kMostReadsPerRequest) + " 項讀取");
    }
    for (const wire::ReadAsked& read : asked.reads) {
      for (const std::string& argument : read.arguments) {
        if (argument.size() > kLongestArgument) RefuseForm("讀取的引數過長");
      }
    }
    ConnectionPool::Borrowed connection = take();
    // Built for the database the reads go to, before any of them runs.
    std::vector<NamedRead> reads;
    for (const wire::ReadAsked& read : asked.reads) {
      std::optional<NamedRead> built = BuildNamedRead(read, connection->Dialect());
      if (!built) RefuseForm("遠端服務沒有這項讀取：" + read.name);
      reads.push_back(std::move(*built));
    }
    // The run record of a tier that has run no class yet: its tables are
    // made first, as a class would make them, so that the record reads
    // empty. An account that may not make them meets the read's own error.
    const bool readsTheRecord = std::any_of(reads.begin(), reads.end(), [](const NamedRead& read) {
      return read.name == "run_history" || read.name == "classes_at_work" || read.name == "request_outcomes";
    });
    if (readsTheRecord) {
      try {
        EnsureOwnTables(*connection);
      } catch (const ProgramTableMissing&) {
        // Told by the read that follows.
      }
    }
    std::vector<wire::ReadAnswer> answers;
    for (const NamedRead& read : reads) {
      wire::ReadAnswer answer;
      try {
        const ResultSet rows = connection->Query(read.query);
        answer.rows = rows.Rows();
      } catch (const DbError& error) {
        connection.Discard();
        answer.failure = TierFailureOf(error, setup_.statementTimeoutSeconds);
      }
      answers.push_back(std::move(answer));
    }
    return {kOk, wire::ReadsReplyBody(answers), "read " + std::to_string(reads.size())};
  });
}

TierReply TierService::RunClass(std::string_view body) {
  return GuardedWork(body, wire::kRunClassPath, [&](const std::string& text, const auto& take) -> TierReply {
    const ClassRequest asked = ReadClassRequest(text);
    const std::string& id = asked.stamp.requestId;
    const std::string digest = ClassRequestDigest(asked);
    // The run-lock row names the clerk and the request, so that a sending
    // of the same request that finds a class held knows it is its own.
    const std::string holder = HolderOf(asked) + "（遠端要求 " + id + "）";
    ConnectionPool::Borrowed connection = take();
    ClassAnswer answer;
    std::string said;
    try {
      CheckProgramRight(*connection, asked.userId);
      EnsureOwnTables(*connection);
      RequestIdTaken taken;
      try {
        taken = TakeRequestId(*connection, id, digest);
      } catch (const DbError& error) {
        // Another writer holds the database file: asked again, as a class
        // that waited for it would be.
        if (error.Kind() != DbFailureKind::Busy) throw;
        return {kAccepted, ClassAnswerBody({.inProgress = true, .classes = {}}), "in progress"};
      }
      if (taken == RequestIdTaken::ByAnother) {
        throw RequestRefused(kForbidden, {wire::kRequestIdReused, "要求代號已用於另一個要求，遠端服務不予執行", DbFailureKind::Refused});
      }
      std::optional<std::string> lostConnection;
      const auto started = std::chrono::steady_clock::now();
      for (const std::string& classNo : asked.classNos) {
        // The classes done are answered when the request has taken long, or
        // the tier is stopping; the client asks for the rest.
        if (!answer.classes.empty() &&
            (std::chrono::steady_clock::now() - started > kClassesBudget || connection.Interrupted())) {
          break;
        }
        const RequestedClass requested{id, classNo};
        if (lostConnection) {
          // As the direct run's loop does: every statement would fail as
          // the last one did, so nothing is tried (and nothing recorded).
          ClassReport report;
          report.outcome.classNo = classNo;
          report.outcome.reason = "資料庫連線中斷，本班級未處理：" + *lostConnection;
          answer.classes.push_back({std::move(report), 0});
          said += " " + classNo + " failed";
          continue;
        }
        TierHost host;
        ClassReport done;
        try {
          // A class of the request asked again: its first outcome.
          if (const std::optional<RunRequestRow> row = ReadRunRequest(*connection, requested)) {
            answer.classes.push_back({ReadClassReportText(row->outcome), 0});
            said += " " + classNo + " answered again";
            continue;
          }
          RequestRecord record(requested, digest, holder);
          FeeRunRequest one = asked.shared;
          one.ClassNo = classNo;
          RunReport report = RunOnConnection(connection, asked.userId, one, host,
                                             ClassLoopSettings{.work = asked.work,
                                                               .runClass = {},
                                                               .writerWait = kTierWriterWait,
                                                               .dryRun = false,
                                                               .paced = true,
                                                               .record = &record,
                                                               .holder = holder,
                                                               .runBy = RunOfRequest(asked, false),
                                                               .programTablesMade = true});
          done = std::move(report.classes.front());
          if (!done.outcome.done && connection.Interrupted()) {
            // The tier's stop ended the class, which rolled back: it is not
            // on record, and the client asks this tier or another again.
            if (answer.classes.empty()) {
              const wire::Failure stopped{wire::kTierFault, "遠端服務正在停止，執行中的班級已取消，本班級未處理",
                                          DbFailureKind::ConnectionLost};
              return {kOk, wire::FailureBody(stopped), Outcomes(said + " " + classNo + " interrupted")};
            }
            break;
          }
          if (record.InProgressElsewhere(done)) {
            // Another sending of this request is at work on the class, or
            // another writer holds the file: the client asks again, and the
            // classes after this one wait for their turn.
            return {kAccepted, ClassAnswerBody({.inProgress = true, .classes = {}}),
                    Outcomes(said + " " + classNo + " in progress")};
          }
          if (record.AnsweredEarlier()) {
            said += " " + classNo + " answered again";
          } else {
            if (!done.outcome.done) record.KeepFailure(*connection, done);
            said += " " + classNo + (done.outcome.done ? " done" : " failed");
          }
        } catch (const DbError& error) {
          // As in the direct run's loop, whatever a class meets is its
          // outcome; unrecorded, a request asked again runs it again.
          connection.Discard();
          if (done.outcome.classNo.empty()) {
            done.outcome.classNo = classNo;
            done.outcome.reason = DbErrorReason(error);
            done.outcome.error = error;
          }
          said += " " + classNo + " error " + std::to_string(error.Number());
        }
        if (!done.outcome.done && done.outcome.error && LostTheDatabase(*done.outcome.error)) {
          lostConnection = done.outcome.error->Description();
        }
        answer.classes.push_back({std::move(done), host.Paused()});
      }
    } catch (const DbError& error) {
      connection.Discard();
      return {kOk, wire::FailureBody(TierFailureOf(error, setup_.statementTimeoutSeconds)), Outcomes(said + " error " + std::to_string(error.Number()))};
    } catch (const wire::WireFault& fault) {
      return {kFault, wire::FailureBody({wire::kTierFault, std::string("遠端服務的要求紀錄無法讀取：") + fault.what()}),
              Outcomes(said + " fault")};
    }
    return {kOk, ClassAnswerBody(answer), Outcomes(said)};
  });
}

TierReply TierService::RunClasses(std::string_view body) {
  return GuardedWork(body, wire::kRunClassesPath, [&](const std::string& text, const auto& take) -> TierReply {
    const ClassRequest asked = ReadClassRequest(text);
    ConnectionPool::Borrowed connection = take();
    try {
      CheckProgramRight(*connection, asked.userId);
      TierHost host;
      const RunReport report = RunOnConnection(connection, asked.userId, asked.shared, host,
                                               ClassLoopSettings{.work = asked.work,
                                                                 .runClass = {},
                                                                 .writerWait = kTierWriterWait,
                                                                 .dryRun = true,
                                                                 .paced = false,
                                                                 .record = nullptr,
                                                                 .holder = HolderOf(asked),
                                                                 .runBy = RunOfRequest(asked, true)},
                                               asked.classNos);
      ClassAnswer answer;
      for (const ClassReport& c : report.classes) answer.classes.push_back({c, 0});
      const int done = static_cast<int>(report.classes.size()) - FailedClassCount(report);
      return {kOk, ClassAnswerBody(answer),
              "dry run " + std::to_string(done) + " of " + std::to_string(report.classes.size()) + " done"};
    } catch (const DbError& error) {
      connection.Discard();
      return {kOk, wire::FailureBody(TierFailureOf(error, setup_.statementTimeoutSeconds)), "error " + std::to_string(error.Number())};
    }
  });
}

}  // namespace tq::tier
