/*
 * Seeds a small fee database, runs the fee transfer on it and reads the tables back as sorted
 * texts that tests compare. Two connections are at work: the fixture writes and reads through
 * db_->Admin(), while the run goes through the NotingConnection held by context_, so fixture
 * statements stay out of log_. The connection and the host share that one log, which keeps
 * statements, transaction marks, pumps and pauses in a single order. SetUp has to come first, then
 * the seeding calls, then Run or RunInClassLoop, which empty the log before they start, and then
 * the readers.
 */
#include "fee_run_fixture.h"

#include <algorithm>

#include "common/money.h"
#include "common/text_helpers.h"
#include "feedata/schema.h"
#include "feerun/run_kept_rows.h"

namespace tq::test {
namespace {

std::string Quoted(const std::string& value) { return "'" + PasteText(value) + "'"; }

// A database null reads as the text NULL and an empty string as nothing, so the two stay apart in
// expected rows: "-5000||NULL|ZZZZZZ" is an empty REMK followed by a null REMK2.
std::string Text(const DbValue& value) { return value ? *value : "NULL"; }
// Going through ReadAmount gives one plain form, so expected texts do not depend on how a database
// writes its decimals.
std::string Amount(const DbValue& value) { return value ? ReadAmount(*value).ToText() : "NULL"; }

// The rows of a query as texts joined by "|"; columns listed in `amounts`
// are read as amounts.
std::vector<std::string> RowTexts(Connection& connection, const std::string& query,
                                  const std::vector<size_t>& amounts) {
  std::vector<std::string> texts;
  ResultSet rows = connection.Query(query);
  for (const DbRow& row : rows.Rows()) {
    std::string text;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += "|";
      // The positions count from zero in the query's own column list. Adding or moving a column
      // there means changing the list too: in Lines, {4, 5, 6} are FEE_AMT, DISC_AMT and ADJ_AMT.
      const bool amount = std::find(amounts.begin(), amounts.end(), c) != amounts.end();
      text += amount ? Amount(row[c]) : Text(row[c]);
    }
    texts.push_back(text);
  }
  // The queries carry no ORDER BY, so the rows are sorted here; without it, comparing two
  // snapshots with == would hang on the database's row order. The order is that of the texts, not
  // of numbers.
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace

void NotingConnection::Execute(const std::string& statement) {
  // Noted before the call, so a statement that throws is still in the log, as its last entry at
  // that moment.
  log_.push_back(statement);
  // The caller sees a normal return, exactly as after a statement that worked. Only Execute and
  // ExecuteBound ask ignoreWhen; the query methods must hand back a result and go through
  // regardless.
  if (ignoreWhen && ignoreWhen(statement)) return;
  real_->Execute(statement);
}

ResultSet NotingConnection::Query(const std::string& statement) {
  log_.push_back(statement);
  return real_->Query(statement);
}

void NotingConnection::ExecuteBound(const std::string& statement, const std::vector<DbValue>& values) {
  // Only the text is noted, not the bound values, so two calls that differ in their values alone
  // look the same in the log.
  log_.push_back(statement);
  if (ignoreWhen && ignoreWhen(statement)) return;
  real_->ExecuteBound(statement, values);
}

ResultSet NotingConnection::QueryBound(const std::string& statement, const std::vector<DbValue>& values) {
  log_.push_back(statement);
  return real_->QueryBound(statement, values);
}

void NotingConnection::Begin() {
  log_.push_back("-- BEGIN");
  real_->Begin();
}

bool NotingConnection::TryBegin() {
  // The mark is the same as Begin's and is written before the answer is known, so "-- BEGIN" in
  // the log tells of an attempt, even where this returns false.
  log_.push_back("-- BEGIN");
  return real_->TryBegin();
}

void NotingConnection::Commit() {
  // Written before the real commit, so the mark alone does not prove that the commit succeeded.
  log_.push_back("-- COMMIT");
  real_->Commit();
}

void NotingConnection::Rollback() {
  log_.push_back("-- ROLLBACK");
  real_->Rollback();
}

void NotingHost::PumpMessages() {
  log_.push_back("-- PumpMessages");
  // The base class must still be called, since its own pump and pause records are what Run resets
  // and Pauses() returns.
  RecordingHost::PumpMessages();
}

void NotingHost::Pause(int milliseconds) {
  log_.push_back("-- Pause " + std::to_string(milliseconds));
  RecordingHost::Pause(milliseconds);
}

std::string KindParamName(const ::testing::TestParamInfo<DatabaseKind>& info) { return KindName(info.param); }

void FeeRunTest::SetUp() {
  TQ_REQUIRE_DATABASE(GetParam());
  db_ = std::make_unique<TestDatabase>(GetParam(), folder_);
  CreateFeeSchema(db_->Admin());
  auto noting = std::make_unique<NotingConnection>(
      OpenDirectConnection(db_->ConnectionString(), folder_.AppFolder()), log_);
  // The plain pointer is taken before ownership moves into context_ below. It lets a test reach
  // ignoreWhen and is valid only while context_ keeps the connection.
  connection_ = noting.get();
  context_.UserId = "U01";
  context_.Branch = "01";
  context_.AppFolder = folder_.AppFolder();
  context_.AccessMode = AccessMode::Direct;
  context_.DirectConnection = std::move(noting);
  host_ = std::make_unique<NotingHost>(log_);
  // Made last, from a filled context_ and an existing host. As the last but one member it is also
  // destroyed before the host, the context and the log they write to.
  data_ = std::make_unique<DataAccess>(context_, *host_);
}

// The month stays as typed; turning it into the stored form is left to the run. "94/05" and "9405"
// both lead to rows of 200505.
FeeRunRequest FeeRunTest::Request(const std::string& month, const std::string& classNo) const {
  FeeRunRequest request;
  request.Branch = "01";
  request.ClassNo = classNo;
  request.FeeYmText = month;
  return request;
}

ClassRunOutcome FeeRunTest::Run(const FeeRunRequest& request) {
  // The class loop makes the program's tables before its first class; a run
  // of the class alone keeps rows in one of them.
  EnsureProgramTable(db_->Admin(), kRunKeptRowTable);
  // Drops what earlier runs left, so the log and the counts describe this run alone. The log is
  // emptied in place because the connection and the host hold references to it.
  log_.clear();
  host_->pauses.clear();
  host_->pumps = 0;
  return RunClassFeeTransfer(*data_, request, clock_);
}

ClassRunOutcome FeeRunTest::Run(const std::string& month, const std::string& classNo) {
  return Run(Request(month, classNo));
}

ClassLoopSettings FeeRunTest::LoopSettings() {
  return ClassLoopSettings{
      .runClass = [this](DataAccess& data, const FeeRunRequest& request) {
        return RunClassFeeTransfer(data, request, clock_);
      }};
}

ClassRunOutcome FeeRunTest::RunInClassLoop(const FeeRunRequest& request) {
  log_.clear();
  ClassLoopObserver quiet;
  // The list holds one class, so its outcome is the first. at() throws if the loop returns no
  // outcome, where [] would read past the end.
  return RunClasses(*data_, request, {request.ClassNo}, quiet, LoopSettings()).classes.at(0).outcome;
}

void FeeRunTest::Exec(const std::string& statement) { db_->Admin().Execute(statement); }

void FeeRunTest::Student(const std::string& stud, const std::string& status, const std::string& stDate,
                         const std::string& updateDate, const std::string& classNo, const std::string& branch) {
  Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES (" + Quoted(branch) +
       "," + Quoted(classNo) + "," + Quoted(stud) + "," + Quoted(status) + "," + Quoted(stDate) + "," +
       Quoted(updateDate) + ")");
}

void FeeRunTest::Template(const std::string& seq, const std::string& kind, const std::string& way,
                          const std::string& amount, const std::string& months, const std::string& classNo,
                          const std::string& branch) {
  // The amount is pasted bare and must be a valid SQL number; the other values go in as quoted
  // texts. The months are one comma-separated text, such as "200502,200505".
  Exec("INSERT INTO TQT01 (BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM) VALUES (" + Quoted(branch) +
       "," + Quoted(classNo) + "," + Quoted(seq) + "," + Quoted(kind) + "," + Quoted(way) + "," + amount + "," +
       Quoted(months) + ")");
}

// With adj empty, ADJ_AMT becomes the full amount and the discount is not taken off: amount 3000
// with disc 200 still stores 3000. A discounted line needs its adj spelled out.
void FeeRunTest::Line(const FeeLine& l) {
  Exec("INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,"
       "REMK2,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES (" +
       Quoted(l.branch) + "," + Quoted(l.classNo) + "," + Quoted(l.month) + "," + Quoted(l.stud) + "," +
       Quoted(l.seq) + "," + Quoted(l.kind) + "," + Quoted(l.way) + "," + l.amount + "," + l.disc + "," +
       (l.adj.empty() ? l.amount : l.adj) + "," + Quoted(l.remk) + "," + Quoted(l.remk2) + "," +
       Quoted(l.entryId) + ",'20050401','080000'," + Quoted(l.entryId) + ",'20050401','080000')");
}

// The month's amounts repeat the totals: coll 3000 and pay 1500 read back as 3000|1500|3000|1500.
void FeeRunTest::Summary(const SummaryRow& r) {
  Exec("INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,"
       "ACCT_EMP,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES (" +
       Quoted(r.branch) + "," + Quoted(r.classNo) + "," + Quoted(r.month) + "," + Quoted(r.way) + "," +
       Quoted(r.stud) + "," + r.coll + "," + r.pay + "," + r.coll + "," + r.pay + ",'CLERK'," + Quoted(r.entryId) +
       ",'20050401','080000'," + Quoted(r.modifyId) + ",'20050401','080000')");
}

// ACTIVE_YM carries a class prefix here, such as "C01", not a month. CLASS_NO starts out empty and
// is filled in when the run applies the prepayment.
void FeeRunTest::Prepayment(const std::string& stud, const std::string& amount, const std::string& activeYm,
                            const std::string& procYn, const std::string& classNo, const std::string& branch) {
  Exec("INSERT INTO TQM06 (BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN) VALUES (" + Quoted(branch) + "," +
       Quoted(stud) + "," + Quoted(classNo) + "," + amount + "," + Quoted(activeYm) + "," + Quoted(procYn) + ")");
}

void FeeRunTest::FeeKind(const std::string& kind, const std::string& way, const std::string& amount,
                         const std::string& remark, const std::string& branch) {
  Exec("INSERT INTO TQC05 (BRANCH,FEE_KIND,FEE_KIND_DESC,FEE_WAY,FEE_AMT,REMK) VALUES (" + Quoted(branch) + "," +
       Quoted(kind) + ",'項目'," + Quoted(way) + "," + amount + "," + Quoted(remark) + ")");
}

// The payment is not derived from the amount. Its default is 3000, so an amount of 2000 with no
// payment given leaves a credit of 1000.
void FeeRunTest::Continuing(const std::string& stud, const std::string& kind, const std::string& amount,
                            const std::string& paid) {
  Student(stud);
  Line({.stud = stud, .kind = kind, .amount = amount});
  Summary({.stud = stud, .coll = amount, .pay = paid});
}

void FeeRunTest::RichClass(const std::string& cls, const std::string& branch) {
  Template("0001", "A1", "2", "3000", "", cls, branch);
  Template("0002", "B1", "1", "500", "", cls, branch);
  Template("0003", "P1", "3", "800", "200502,200505", cls, branch);
  Template("0004", "D1", "2", "100", "", cls, branch);
  // A new student.
  Student("N1", "0", "20050415", "20050415", cls, branch);
  // A continuing student who owes 1500 and prepaid 2000.
  Student("S1", "0", "20041001", "20041001", cls, branch);
  // The two lines add up to the 3100 of the summary row; less the 1600 paid, 1500 stays owing. The
  // second line takes 0004, the number of the D1 template.
  Line({.stud = "S1", .kind = "A1", .amount = "3000", .remk2 = "長期", .classNo = cls, .branch = branch});
  Line({.stud = "S1", .kind = "D1", .amount = "100", .seq = "0004", .classNo = cls, .branch = branch});
  Summary({.stud = "S1", .coll = "3100", .pay = "1600", .classNo = cls, .branch = branch});
  // Only the first three characters count, so classes C01A and C01B would both match a prepayment
  // for "C01".
  Prepayment("S1", "2000", cls.substr(0, 3), "N", "", branch);
  // A continuing student with a credit of 300.
  Student("S2", "0", "20041001", "20041001", cls, branch);
  Line({.stud = "S2", .kind = "A1", .amount = "3000", .classNo = cls, .branch = branch});
  Summary({.stud = "S2", .coll = "3000", .pay = "3300", .classNo = cls, .branch = branch});
  // A student who left on the first of May, still owing April.
  Student("S3", "1", "20041001", "20050501", cls, branch);
  Line({.stud = "S3", .kind = "A1", .amount = "3000", .classNo = cls, .branch = branch});
  Summary({.stud = "S3", .coll = "3000", .pay = "0", .classNo = cls, .branch = branch});
  // A student whose May the clerk saved by hand.
  Student("H1", "0", "20041001", "20041001", cls, branch);
  Line({.stud = "H1", .kind = "A1", .amount = "3000", .classNo = cls, .branch = branch});
  Summary({.stud = "H1", .coll = "3000", .pay = "1000", .classNo = cls, .branch = branch});
  Line({.stud = "H1", .kind = "A1", .amount = "2800", .month = "200505", .classNo = cls, .branch = branch});
  Summary({.stud = "H1", .coll = "2800", .month = "200505", .classNo = cls, .branch = branch});
  // These rows belong to the branch, not to the class. A1 costs 3300 here against 3000 in the
  // template, so a result shows which price was used.
  FeeKind("A1", "2", "3300", "*調整", branch);
  FeeKind("K1", "2", "150", "", branch);
}

std::vector<std::string> FeeRunTest::Lines(const std::string& month, const std::string& classNo,
                                           const std::string& branch) {
  return RowTexts(db_->Admin(),
                  "SELECT STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,REMK2,ENTRY_ID,MODIFY_ID "
                  "FROM TQT08 WHERE FEE_YM=" + Quoted(month) + " AND CLASS_NO=" + Quoted(classNo) +
                      " AND BRANCH=" + Quoted(branch),
                  {4, 5, 6});
}

std::vector<std::string> FeeRunTest::LinesOf(const std::string& stud, const std::string& month) {
  std::vector<std::string> mine;
  for (const std::string& line : Lines(month)) {
    // The bar after the number keeps S1 from also matching S10.
    if (line.rfind(stud + "|", 0) == 0) mine.push_back(line);
  }
  return mine;
}

std::vector<std::string> FeeRunTest::Summaries(const std::string& month, const std::string& classNo,
                                               const std::string& branch) {
  return RowTexts(db_->Admin(),
                  "SELECT STUD_NO,FEE_WAY,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,ACCT_EMP,ENTRY_ID,MODIFY_ID "
                  "FROM TQM05 WHERE FEE_YM=" + Quoted(month) + " AND CLASS_NO=" + Quoted(classNo) +
                      " AND BRANCH=" + Quoted(branch),
                  {2, 3, 4, 5});
}

std::vector<std::string> FeeRunTest::Prepayments() {
  // No filter: rows of other classes and branches show up too, so expected lists must name the
  // whole table.
  return RowTexts(db_->Admin(), "SELECT BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN FROM TQM06", {3});
}

// Rows are sorted within each table and the tables follow in a fixed order, so two snapshots can
// be compared directly.
std::vector<std::string> FeeRunTest::Snapshot() {
  std::vector<std::string> all;
  for (std::string& row : RowTexts(db_->Admin(),
                                   "SELECT BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,"
                                   "ADJ_AMT,REMK,REMK2,ENTRY_ID,MODIFY_ID FROM TQT08",
                                   {7, 8, 9})) {
    all.push_back("TQT08|" + row);
  }
  for (std::string& row : RowTexts(db_->Admin(),
                                   "SELECT BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,"
                                   "MONTH_PAY_AMT,ACCT_EMP,ENTRY_ID,MODIFY_ID FROM TQM05",
                                   {5, 6, 7, 8})) {
    all.push_back("TQM05|" + row);
  }
  for (std::string& row : Prepayments()) all.push_back("TQM06|" + row);
  return all;
}

std::string FeeRunTest::Scalar(const std::string& query) {
  ResultSet rows = db_->Admin().Query(query);
  // No row and a null value both give "NULL"; only the first column of the first row is read.
  if (rows.Eof() || !rows.Value(0)) return "NULL";
  return *rows.Value(0);
}

// Counts whole texts, not fragments, since the log was last emptied. Statements held back by
// ignoreWhen count as well.
int FeeRunTest::TimesIssued(const std::string& text) const {
  return static_cast<int>(std::count(log_.begin(), log_.end(), text));
}

// Only inserts for 200505 in this class fail, so April rows and other classes still go in. A May
// summary the test needs must be written before this call.
void FeeRunTest::FailSummaryOf(const std::string& classNo) {
  if (GetParam() == DatabaseKind::SQLite) {
    // ABORT undoes the failing statement but leaves the transaction open, so rolling back the
    // class remains the caller's task.
    Exec("CREATE TRIGGER SUMMARY_LOCKED BEFORE INSERT ON TQM05 WHEN NEW.FEE_YM='200505' AND NEW.CLASS_NO='" + classNo +
         "' BEGIN SELECT RAISE(ABORT, 'summary locked'); END");
  } else {
    Exec("CREATE TRIGGER SUMMARY_LOCKED BEFORE INSERT ON TQM05 FOR EACH ROW IF NEW.FEE_YM='200505' AND NEW.CLASS_NO='" +
         classNo + "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='summary locked'; END IF");
  }
}

std::string FeeRunTest::Now() {
  // Both forms give whole seconds. This is the database's running clock, unrelated to the fixed
  // clock_ the run is given.
  return Scalar(GetParam() == DatabaseKind::SQLite ? "SELECT CAST(strftime('%s','now') AS INTEGER)"
                                                   : "SELECT UNIX_TIMESTAMP()");
}

}  // namespace tq::test
