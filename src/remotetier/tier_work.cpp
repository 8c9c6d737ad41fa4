#include "remotetier/tier_work.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "common/host.h"
#include "common/number_text.h"
#include "common/value_forms.h"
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
#include "feerun/run_record.h"
#include "data/http_status.h"
#include "remotetier/named_reads.h"
#include "remotetier/request_checks.h"
#include "remotetier/run_requests.h"
#include "startup/startup.h"

namespace tq::tier {
namespace {

using http::kAccepted;
using http::kFault;
using http::kForbidden;
using http::kOk;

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

// The body read once into the request; a class request names one branch,
// which the key that signed it must reach.
ClassRequest ReadClassRequest(const OpenedRequest& opened) {
  ClassRequest request;
  try {
    request = ReadClassRequestBody(opened.body, opened.stamp);
  } catch (const wire::WireFault& fault) {
    RefuseForm(fault.what());
  }
  CheckBranchReached(opened, request.shared.Branch);
  return request;
}

// The reads asked, each within the bounds of a read, and each branch they
// read reached by the key that signed them.
struct ReadsAsked {
  std::vector<wire::ReadAsked> reads;
  std::string keyBranch;
};

ReadsAsked ReadReads(const OpenedRequest& opened) {
  ReadsAsked result{{}, opened.keyBranch};
  std::vector<wire::ReadAsked>& asked = result.reads;
  try {
    asked = wire::ReadReadsBody(opened.body);
  } catch (const wire::WireFault& fault) {
    RefuseForm(fault.what());
  }
  if (asked.empty() || asked.size() > wire::kMostReadsPerRequest) {
    RefuseForm("一次要求 1 到 " + std::to_string(wire::kMostReadsPerRequest) + " 項讀取");
  }
  for (const wire::ReadAsked& read : asked) {
    for (const std::string& argument : read.arguments) {
      if (argument.size() > kLongestArgument) RefuseForm("讀取的引數過長");
    }
    if (const std::optional<std::string> branch = BranchRead(read)) CheckBranchReached(opened, *branch);
  }
  return result;
}

// The right the user's groups must hold, asked as start-up asks it.
void CheckProgramRight(Connection& connection, const std::string& userId) {
  // The user's ID bound, as the named read of start-up binds it.
  const std::optional<BoundRead> read =
      BuildBoundRead({ProgramRightRead(userId, kProgramId).name, {userId, std::string(kProgramId)}}, connection.Dialect());
  if (!read) throw std::logic_error("the tier lacks the program right's read");
  const ResultSet rows =
      read->values.empty() ? connection.Query(read->statement) : connection.QueryBound(read->statement, read->values);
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

// The log line's outcome: each class and how it ended, from the notes of
// the classes so far (each note starts with a blank).
std::string LogOutcomes(const std::string& classNotes) {
  return classNotes.empty() ? std::string() : classNotes.substr(1);
}

// The rows of the clerk's run that a request puts on record once, written
// as a direct run writes them: none for a month the run refuses, which
// writes nothing.
std::vector<std::string> RunRecordInserts(const ClassRequest& asked, const std::vector<std::string>& classNos,
                                          RecordedAs as) {
  if (classNos.empty() || CheckTypedMonth(asked.shared.FeeYmText).verdict != TypedMonthVerdict::Accepted) return {};
  return RunClassesInserts(RunOfRequest(asked, false), asked.shared, classNos, as, RecordClock::now());
}

// What a request puts on the run's record once: the rows, and whether
// only a run with no row on record yet takes them (its start's).
struct OnRecordOnce {
  std::vector<std::string> inserts;
  const std::string* firstOfRun = nullptr;  // the run's id
};

// Takes the request's ID and, in the same unit of work, writes the rows it
// puts on record, so that they are written once: a sending of the same
// request that finds the ID taken writes none, one that dies between the
// two leaves neither, and a later request of a run already on record (a
// client that could not learn whether its first was answered) adds no
// second start. Throws DbError.
RequestIdTaken TakeRequestIdRecording(Connection& connection, const std::string& id, const std::string& digest,
                                      const OnRecordOnce& rows) {
  if (rows.inserts.empty()) return TakeRequestId(connection, id, digest);
  Transaction unit(connection);
  const RequestIdTaken taken = TakeRequestId(connection, id, digest);
  bool write = taken == RequestIdTaken::Now;
  if (write && rows.firstOfRun != nullptr) {
    write = ReadWholeNumber(QueryBound(connection, RunRowsQuery(*rows.firstOfRun)).Value(0).value_or("0")) == 0;
  }
  if (write) {
    for (const std::string& insert : rows.inserts) connection.Execute(insert);
  }
  unit.Commit();
  return taken;
}

// The request's ID taken with what it puts on record once, or nullopt when
// another writer holds the database file: the client asks again, as a
// class that waited for it would be. An ID another request took is
// refused. Throws DbError.
std::optional<RequestIdTaken> TakeRequestOnce(Connection& connection, const std::string& id, const std::string& digest,
                                              const OnRecordOnce& rows) {
  RequestIdTaken taken;
  try {
    taken = TakeRequestIdRecording(connection, id, digest, rows);
  } catch (const DbError& error) {
    if (error.Kind() != DbFailureKind::Busy) throw;
    return std::nullopt;
  }
  if (taken == RequestIdTaken::ByAnother) {
    throw RequestRefused(kForbidden, {wire::kRequestIdReused, "要求代號已用於另一個要求，遠端服務不予執行", DbFailureKind::Refused});
  }
  return taken;
}

TierReply InProgress(const std::string& logNote) {
  return {kAccepted, ClassAnswerBody({.inProgress = true, .classes = {}}), logNote};
}

// The database went away under the class: the classes after it are not tried.
bool LostTheDatabase(const DbError& error) { return error.Kind() == DbFailureKind::ConnectionLost; }

}  // namespace

TierWork::TierWork(ConnectionPool& pool, const TierSetup& setup) : pool_(pool), setup_(setup) {
  keys_.headOffice = RequestKeyOf(setup_.signing.weightLine, setup_.signing.connectionKey);
  for (const auto& [branch, signing] : setup_.branchSigning) {
    keys_.branches[branch] = RequestKeyOf(signing.weightLine, signing.connectionKey);
  }
}

OpenedRequest TierWork::Open(std::string_view path, std::string_view sent) const {
  return OpenRequest(path, sent,
                     {.keys = keys_, .earlierForm = setup_.rawStatements ? &setup_.signing : nullptr, .now = SecondsNow()});
}

void TierWork::EnsureRunTables(Connection& connection) {
  if (!runTablesMade_) {
    tq::EnsureRunTables(connection);
    runTablesMade_ = true;
  }
}

void TierWork::EnsureOwnTables(Connection& connection) {
  EnsureRunTables(connection);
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

TierReply TierWork::Read(std::string_view sent) {
  const auto open = [&] { return ReadReads(Open(wire::kReadPath, sent)); };
  const auto work = [&](const ReadsAsked& asked, ConnectionPool::Borrowed& connection) -> TierReply {
    // Built for the database the reads go to, before any of them runs.
    std::vector<NamedRead> reads;
    std::vector<BoundRead> bound;
    for (const wire::ReadAsked& read : asked.reads) {
      std::optional<BoundRead> built = BuildBoundRead(read, connection->Dialect());
      if (!built) RefuseForm("遠端服務沒有這項讀取：" + read.name);
      reads.push_back(built->read);
      bound.push_back(std::move(*built));
    }
    // The run record of a tier that has run no class yet: its tables are
    // made first, as a class would make them, so that the record reads
    // empty. An account that may not make them meets the read's own error.
    const bool readsTheRecord = std::any_of(reads.begin(), reads.end(), [](const NamedRead& read) {
      return read.name == "run_history" || read.name == "classes_at_work" || read.name == "request_outcomes" ||
             read.name == "undoable_month";
    });
    if (readsTheRecord) {
      try {
        EnsureOwnTables(*connection);
      } catch (const ProgramTableMissing&) {
        // Told by the read that follows.
      }
    }
    std::vector<wire::ReadAnswer> answers;
    for (const BoundRead& read : bound) {
      wire::ReadAnswer answer;
      try {
        // The client's arguments bound, where the read takes them as values.
        const ResultSet rows = read.values.empty() ? connection->Query(read.statement)
                                                   : connection->QueryBound(read.statement, read.values);
        answer.rows = rows.Rows();
      } catch (const DbError& error) {
        connection.Discard();
        answer.failure = TierFailureOf(error, setup_.statementTimeoutSeconds);
      }
      answers.push_back(std::move(answer));
    }
    return {kOk, wire::ReadsReplyBody(answers, asked.keyBranch), "read " + std::to_string(reads.size())};
  };
  return Serve(pool_, setup_, ReplyShape::Plain, open, work);
}

TierReply TierWork::RunClass(std::string_view sent) {
  const auto open = [&] { return ReadClassRequest(Open(wire::kRunClassPath, sent)); };
  const auto work = [&](const ClassRequest& asked, ConnectionPool::Borrowed& connection) -> TierReply {
    const std::string& id = asked.stamp.requestId;
    const std::string digest = ClassRequestDigest(asked);
    // The run-lock row names the clerk and the request, so that a sending
    // of the same request that finds a class held knows it is its own.
    const std::string holder = HolderOf(asked) + "（遠端要求 " + id + "）";
    ClassAnswer answer;
    std::string classNotes;  // " C01 done", one a class, for the log line
    try {
      CheckProgramRight(*connection, asked.userId);
      EnsureOwnTables(*connection);
      if (!TakeRequestOnce(*connection, id, digest,
                           {.inserts = RunRecordInserts(asked, asked.ticked, RecordedAs::NotRunYet),
                            .firstOfRun = &asked.runId})) {
        return InProgress("in progress");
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
          classNotes += " " + classNo + " failed";
          continue;
        }
        TierHost host;
        ClassReport done;
        try {
          // A class of the request asked again: its first outcome.
          if (const std::optional<RunRequestRow> row = ReadRunRequest(*connection, requested)) {
            answer.classes.push_back({ReadClassReportText(row->outcome), 0});
            classNotes += " " + classNo + " answered again";
            continue;
          }
          RequestRecord record(requested, digest, holder);
          FeeRunRequest one = asked.shared;
          one.ClassNo = classNo;
          RunReport report = RunOnConnection(connection, asked.userId, one, host,
                                             ClassLoopSettings{.work = asked.work,
                                                               .runClass = {},
                                                               .writerWait = kTierWriterWait,
                                                               .conflictWait = setup_.conflictWait,
                                                               .classesAtOnce = setup_.classesAtOnce,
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
              return {kOk, wire::FailureBody(stopped), LogOutcomes(classNotes + " " + classNo + " interrupted")};
            }
            break;
          }
          if (record.InProgressElsewhere(done)) {
            // Another sending of this request is at work on the class, or
            // another writer holds the file: the client asks again, and the
            // classes after this one wait for their turn.
            return InProgress(LogOutcomes(classNotes + " " + classNo + " in progress"));
          }
          if (record.AnsweredEarlier()) {
            classNotes += " " + classNo + " answered again";
          } else {
            if (!done.outcome.done) record.KeepFailure(*connection, done);
            classNotes += " " + classNo + (done.outcome.done ? " done" : " failed");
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
          classNotes += " " + classNo + " error " + std::to_string(error.Number());
        }
        if (!done.outcome.done && done.outcome.error && LostTheDatabase(*done.outcome.error)) {
          lostConnection = done.outcome.error->Description();
        }
        answer.classes.push_back({std::move(done), host.Paused()});
      }
    } catch (const DbError& error) {
      connection.Discard();
      return {kOk, wire::FailureBody(TierFailureOf(error, setup_.statementTimeoutSeconds)), LogOutcomes(classNotes + " error " + std::to_string(error.Number()))};
    } catch (const wire::WireFault& fault) {
      return {kFault, wire::FailureBody({wire::kTierFault, std::string("遠端服務的要求紀錄無法讀取：") + fault.what()}),
              LogOutcomes(classNotes + " fault")};
    }
    return {kOk, ClassAnswerBody(answer), LogOutcomes(classNotes)};
  };
  return Serve(pool_, setup_, ReplyShape::Plain, open, work);
}

TierReply TierWork::RunStopped(std::string_view sent) {
  const auto open = [&] { return ReadClassRequest(Open(wire::kRunStoppedPath, sent)); };
  const auto work = [&](const ClassRequest& asked, ConnectionPool::Borrowed& connection) -> TierReply {
    try {
      CheckProgramRight(*connection, asked.userId);
      EnsureOwnTables(*connection);
      const std::optional<RequestIdTaken> taken =
          TakeRequestOnce(*connection, asked.stamp.requestId, ClassRequestDigest(asked),
                          {.inserts = RunRecordInserts(asked, asked.classNos, RecordedAs::Stopped)});
      if (!taken) return InProgress("in progress");
      std::string classNotes;
      for (const std::string& classNo : asked.classNos) classNotes += " " + classNo;
      return {kOk, ClassAnswerBody({}),
              LogOutcomes(classNotes) + (*taken == RequestIdTaken::Now ? " stopped" : " stopped, answered again")};
    } catch (const DbError& error) {
      connection.Discard();
      return {kOk, wire::FailureBody(TierFailureOf(error, setup_.statementTimeoutSeconds)),
              "error " + std::to_string(error.Number())};
    }
  };
  return Serve(pool_, setup_, ReplyShape::Plain, open, work);
}

TierReply TierWork::RunClasses(std::string_view sent) {
  const auto open = [&] { return ReadClassRequest(Open(wire::kRunClassesPath, sent)); };
  const auto work = [&](const ClassRequest& asked, ConnectionPool::Borrowed& connection) -> TierReply {
    try {
      CheckProgramRight(*connection, asked.userId);
      TierHost host;
      const RunReport report = RunOnConnection(connection, asked.userId, asked.shared, host,
                                               ClassLoopSettings{.work = asked.work,
                                                                 .runClass = {},
                                                                 .writerWait = kTierWriterWait,
                                                                 .conflictWait = setup_.conflictWait,
                                                                 .classesAtOnce = setup_.classesAtOnce,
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
  };
  return Serve(pool_, setup_, ReplyShape::Plain, open, work);
}

}  // namespace tq::tier
