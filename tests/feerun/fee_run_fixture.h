#pragma once
// A small fee database on a real SQLite file or MariaDB database, with the
// run's held connection noting every statement and the host noting every
// pump and pause, in one log in the order they happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/stamp_clock.h"
#include "data/connection.h"
#include "data/data_access.h"
#include "data/program_context.h"
#include "feerun/class_loop.h"
#include "feerun/fee_run_request.h"
#include "feerun/run_class_fee_transfer.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq::test {

// Statements and pacing in the order the run issued them: a statement as
// its text, events as "-- PumpMessages", pauses as "-- Pause 500", units of
// work as "-- BEGIN" / "-- COMMIT" / "-- ROLLBACK".
using RunLog = std::vector<std::string>;

// The held connection: every text is noted before it reaches the database.
// A statement for which `ignoreWhen` answers true is noted but not carried
// out, as a tier that reports success without doing the work would.
class NotingConnection : public Connection {
 public:
  NotingConnection(std::unique_ptr<Connection> real, RunLog& log) : real_(std::move(real)), log_(log) {}
  SqlDialect Dialect() const override { return real_->Dialect(); }
  void Execute(const std::string& statement) override;
  ResultSet Query(const std::string& statement) override;
  ResultSet QueryAtMost(const std::string& statement, size_t mostRows) override {
    log_.push_back(statement);
    return real_->QueryAtMost(statement, mostRows);
  }
  void ExecuteBound(const std::string& statement, const std::vector<DbValue>& values) override;
  ResultSet QueryBound(const std::string& statement, const std::vector<DbValue>& values) override;
  void Begin() override;
  bool TryBegin() override;
  void Commit() override;
  void Rollback() override;
  void LimitStatementTime(int seconds) override { real_->LimitStatementTime(seconds); }
  void InterruptStatement() override { real_->InterruptStatement(); }
  void ResetSession() override { real_->ResetSession(); }

  std::function<bool(const std::string&)> ignoreWhen;

 private:
  std::unique_ptr<Connection> real_;
  RunLog& log_;
};

class NotingHost : public RecordingHost {
 public:
  explicit NotingHost(RunLog& log) : log_(log) {}
  void PumpMessages() override;
  void Pause(int milliseconds) override;

 private:
  RunLog& log_;
};

// One row of TQT08 as the tests write it.
struct FeeLine {
  std::string stud;
  std::string kind;
  std::string way = "2";
  std::string amount = "0";
  std::string month = "200504";
  std::string seq = "0001";
  std::string entryId = "CLERK";
  std::string disc = "0";
  std::string adj = "";  // the amount when empty
  std::string remk = "";
  std::string remk2 = "";
  std::string classNo = "C01";
  std::string branch = "01";
};

// One row of TQM05.
struct SummaryRow {
  std::string stud;
  std::string coll = "0";
  std::string pay = "0";
  std::string month = "200504";
  std::string way = "2";
  std::string entryId = "CLERK";
  std::string modifyId = "CLERK";
  std::string classNo = "C01";
  std::string branch = "01";
};

class FeeRunTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override;

  // The run as the screen would start it for class C01 of branch 01.
  FeeRunRequest Request(const std::string& month = "94/05", const std::string& classNo = "C01") const;
  ClassRunOutcome Run(const FeeRunRequest& request);
  ClassRunOutcome Run(const std::string& month = "94/05", const std::string& classNo = "C01");
  // The class as the screen and the batch run it: through the class loop,
  // with its transaction and its run lock, on the fixture's clock.
  ClassRunOutcome RunInClassLoop(const FeeRunRequest& request);
  ClassLoopSettings LoopSettings();

  // Fixture rows; texts are pasted with their quotes doubled.
  void Exec(const std::string& statement);
  void Student(const std::string& stud, const std::string& status = "0", const std::string& stDate = "20050101",
               const std::string& updateDate = "20050101", const std::string& classNo = "C01",
               const std::string& branch = "01");
  void Template(const std::string& seq, const std::string& kind, const std::string& way,
                const std::string& amount, const std::string& months = "", const std::string& classNo = "C01",
                const std::string& branch = "01");
  void Line(const FeeLine& line);
  void Summary(const SummaryRow& row);
  void Prepayment(const std::string& stud, const std::string& amount, const std::string& activeYm = "C01",
                  const std::string& procYn = "N", const std::string& classNo = "", const std::string& branch = "01");
  void FeeKind(const std::string& kind, const std::string& way, const std::string& amount,
               const std::string& remark = "", const std::string& branch = "01");
  // A class with a student of every kind the run tells apart, in 200504:
  // new (N1), owing 1500 with a prepayment of 2000 (S1), in credit (S2),
  // left on the first of May (S3), saved by hand for May (H1).
  void RichClass(const std::string& cls = "C01", const std::string& branch = "01");
  // A continuing student: enrolled, with a monthly line and a summary row
  // of 200504 (settled unless a payment says otherwise).
  void Continuing(const std::string& stud, const std::string& kind = "A1", const std::string& amount = "3000",
                  const std::string& paid = "3000");

  // Rows read back, one text per row, sorted; amounts in their plain form.
  // TQT08: stud|seq|kind|way|fee|disc|adj|remk|remk2|entry|modifier
  std::vector<std::string> Lines(const std::string& month = "200505", const std::string& classNo = "C01",
                                 const std::string& branch = "01");
  std::vector<std::string> LinesOf(const std::string& stud, const std::string& month = "200505");
  // TQM05: stud|way|coll|pay|monthColl|monthPay|acct|entry|modifier
  std::vector<std::string> Summaries(const std::string& month = "200505", const std::string& classNo = "C01",
                                     const std::string& branch = "01");
  // TQM06: branch|stud|class|amount|activeYm|procYn
  std::vector<std::string> Prepayments();
  // Every row of the three written tables, without dates and times.
  std::vector<std::string> Snapshot();
  std::string Scalar(const std::string& query);
  // The summary rows of a class's May fail to insert: its last step fails.
  void FailSummaryOf(const std::string& classNo);
  // Seconds since 1970 on the database's clock.
  std::string Now();

  // How many times a text reached the database.
  int TimesIssued(const std::string& text) const;
  std::vector<int> Pauses() const { return host_->pauses; }

  TempFolder folder_;
  std::unique_ptr<TestDatabase> db_;
  RunLog log_;
  NotingConnection* connection_ = nullptr;
  ProgramContext context_;
  std::unique_ptr<NotingHost> host_;
  std::unique_ptr<DataAccess> data_;
  FixedStampClock clock_{"20050503", "101500"};
};

std::string KindParamName(const ::testing::TestParamInfo<DatabaseKind>& info);

// The two databases for every table of cases.
#define TQ_ON_BOTH_DATABASES(suite) \
  INSTANTIATE_TEST_SUITE_P(Databases, suite, ::testing::ValuesIn(::tq::test::AllDatabaseKinds()), \
                           ::tq::test::KindParamName)

}  // namespace tq::test
