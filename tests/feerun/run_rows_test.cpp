// The rows a class's run leaves are its contract, whatever statements
// write them: for a table of cases, every column of every row of the
// school's tables after the run is held against the rows recorded in
// tests/feerun/rows/, one file per database.
//
// TQ_RECORD_RUN_ROWS=1 rewrites the files from the run; a change to them
// is a change to what the run writes, so read it before keeping it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "fee_run_fixture.h"
#include "feedata/schema.h"

namespace tq::test {
namespace {

// Named ahead because RunRowsCase takes it by reference before the class itself is defined.
class RunRowsTest;

// The name is also the case's heading in the record file, so it must be unique and stay on one
// line; renaming a case means recording it again.
struct RunRowsCase {
  std::string name;
  std::function<void(RunRowsTest&)> rowsAndRuns;
  bool digestOnly = false;  // a class too large to record row by row
};

// The cases are lambdas and free functions rather than members, so the fixture helpers they call
// are made public here by using-declarations.
class RunRowsTest : public FeeRunTest {
 public:
  // All cases run one after another inside a single test on the same database, so each must start
  // from empty tables or it would record the rows of the case before it.
  void Clear() {
    for (const std::string& table : FeeTableNames()) Exec("DELETE FROM " + table);
  }
  std::vector<std::string> Rows() { return DumpSchoolTables(db_->Admin()); }
  ClassRunOutcome RunOf(const FeeRunRequest& request) { return Run(request); }
  using FeeRunTest::Continuing;
  using FeeRunTest::Exec;
  using FeeRunTest::Line;
  using FeeRunTest::Prepayment;
  using FeeRunTest::Request;
  using FeeRunTest::RichClass;
  using FeeRunTest::Student;
  using FeeRunTest::Summary;
  using FeeRunTest::Template;
};

// ASSERT_TRUE only returns from this function: the calling lambda goes on to its next statement,
// and the test notices the failure through HasFatalFailure once the case returns.
void RunDone(RunRowsTest& t, const FeeRunRequest& request) {
  const ClassRunOutcome outcome = t.RunOf(request);
  ASSERT_TRUE(outcome.done) << request.ClassNo << " " << request.FeeYmText << ": " << outcome.failedStep << ": "
                            << outcome.reason;
}

// A request with an added kind, a deleted kind and the mark all set, so that one run goes through
// these options together.
FeeRunRequest Full(RunRowsTest& t, const std::string& month = "94/05", const std::string& classNo = "C01") {
  FeeRunRequest request = t.Request(month, classNo);
  request.AddFeeKind = "K1";
  request.DelFeeKind = "D1";
  request.SFeeMark = "*";
  return request;
}

// Many students, each with its own balance: owed, in credit, settled,
// with fractions, some with a brought-forward line saved by hand.
void ManyStudents(RunRowsTest& t, int count, const std::string& classNo = "C01") {
  // Needs a count of at least 1, since each INSERT below puts its collected tuples straight after
  // VALUES.
  t.Template("0001", "A1", "2", "3000", "", classNo);
  std::string students, lines, summaries;
  for (int i = 0; i < count; ++i) {
    // Counting from 10000 keeps the numbers equally wide, M10000, M10001 and so on, so their text
    // order is also their numeric order.
    const std::string stud = "M" + std::to_string(10000 + i);
    // Spreads the payments against a fee of 3000: student 1 paid 37 and owes 2963, student 82 paid
    // 3034 and is 34 in credit. Every seventh student, from student 0 with 0.25, gets a fraction.
    const std::string paid = std::to_string((i * 37) % 4000) + (i % 7 == 0 ? ".25" : "");
    const std::string sep = i == 0 ? "" : ",";
    students += sep + "('01','" + classNo + "','" + stud + "','0','20041001','20041001')";
    lines += sep + "('01','" + classNo + "','200504','" + stud +
             "','0001','A1','2',3000,0,3000,'','','CLERK','20050401','080000','CLERK','20050401','080000')";
    summaries += sep + "('01','" + classNo + "','200504','2','" + stud + "',3000," + paid + ",3000," + paid +
                 ",'CLERK','CLERK','20050401','080000','CLERK','20050401','080000')";
    // With 40 students this picks 0, 11, 22 and 33. The 99 is unrelated to what they owe, so a
    // computed balance put in its place would show in the rows.
    if (i % 11 == 0) {
      t.Line({.stud = stud, .kind = "Z2", .amount = "99", .month = "200505", .seq = "1000", .classNo = classNo});
    }
  }
  // One statement for each table instead of one for each student keeps the set-up of 3,000
  // students short.
  t.Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES " + students);
  t.Exec("INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,"
         "REMK2,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES " +
         lines);
  t.Exec("INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,"
         "ACCT_EMP,ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME) VALUES " +
         summaries);
}

// Built once and walked in the same order for running, recording and comparing.
const std::vector<RunRowsCase>& Cases() {
  static const std::vector<RunRowsCase> cases = {
      {"a class of every kind of student, run twice",
       [](RunRowsTest& t) {
         t.RichClass();
         RunDone(t, Full(t));
         // The second run begins with the rows the first one wrote, so the record also fixes what
         // a repeated run replaces and what it leaves.
         RunDone(t, Full(t));
       }},
      {"April, May, April again and May again",
       [](RunRowsTest& t) {
         t.RichClass();
         RunDone(t, Full(t, "9404"));
         RunDone(t, Full(t));
         // April is run again when May has already been built on it, and May then follows once
         // more on the renewed April.
         RunDone(t, Full(t, "9404"));
         RunDone(t, Full(t));
       }},
      {"one student narrows the clean-up and the balances",
       [](RunRowsTest& t) {
         t.RichClass();
         // Both students get balance rows marked ZZZZZZ, as a run marks its own, but only S2 is
         // requested; S1's rows show how far the clean-up reaches.
         for (const std::string stud : {"S1", "S2"}) {
           t.Line({.stud = stud, .kind = "Z3", .amount = "-5", .seq = "1000", .entryId = "ZZZZZZ"});
           t.Summary({.stud = stud, .coll = "-5", .entryId = "ZZZZZZ", .modifyId = "Z3"});
         }
         FeeRunRequest request = Full(t);
         request.StudNo = "S2";
         RunDone(t, request);
       }},
      {"hand-saved balance lines and a student saved by hand",
       [](RunRowsTest& t) {
         t.Continuing("S1", "A1", "3000", "1500");
         // The hand-saved 1400 differs on purpose from the 1500 left by 3000 less 1500, so the
         // record tells a kept line from a computed one.
         t.Line({.stud = "S1", .kind = "Z2", .amount = "1400", .month = "200505", .seq = "1000"});
         t.Continuing("S2", "A1", "3000", "3000");
         t.Line({.stud = "S2", .kind = "Z3", .amount = "-700", .seq = "1000"});
         t.Continuing("S3", "A1", "3000", "1000");
         // Unlike S2's line, this one carries the run's own entry id, which sets a run's leftover
         // beside a line saved by hand.
         t.Line({.stud = "S3", .kind = "Z3", .amount = "-900", .seq = "1000", .entryId = "ZZZZZZ"});
         t.Summary({.stud = "S3", .coll = "-900", .entryId = "ZZZZZZ", .modifyId = "Z3"});
         t.Summary({.stud = "S3", .coll = "0", .month = "200505"});
         RunDone(t, t.Request());
       }},
      {"balances owed, overpaid, in fractions, settled and unpaid",
       [](RunRowsTest& t) {
         t.Continuing("S1", "A1", "3000", "1500");
         t.Continuing("S2", "A1", "3000", "3300");
         t.Continuing("S3", "A1", "3000.25", "1000.1");
         t.Student("S4");
         t.Line({.stud = "S4", .kind = "A1", .amount = "300.3"});
         // Two rows whose fractions must cancel exactly: 100.1 + 200.2 is due and 300.3 is paid.
         // Binary floating point could leave a tiny remainder here and carry a balance that does
         // not exist.
         t.Summary({.stud = "S4", .coll = "100.1", .pay = "0"});
         t.Summary({.stud = "S4", .coll = "200.2", .pay = "300.3"});
         t.Continuing("S5", "A1", "3000", "0");
         t.Summary({.stud = "S5", .coll = "500", .pay = "0", .way = "1"});
         // Written directly so that the payment and month columns are left out of the INSERT and
         // hold whatever the table gives a column without a value.
         t.Exec("INSERT INTO TQM05 (BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT) "
                "VALUES ('01','C01','200504','2','S5',200)");
         t.Continuing("S6", "A1", "3000", "3000");
         RunDone(t, t.Request());
       }},
      {"a class with no balance to carry",
       [](RunRowsTest& t) {
         t.Continuing("S1", "A1", "3000", "3000");
         t.Student("N1");
         t.Template("0001", "A1", "2", "3000");
         RunDone(t, t.Request());
       }},
      {"January carries December",
       [](RunRowsTest& t) {
         t.Student("S1");
         t.Line({.stud = "S1", .kind = "A1", .amount = "3000", .month = "200512"});
         t.Summary({.stud = "S1", .coll = "3000", .pay = "1000", .month = "200512"});
         // 95/01 is January 2006, so the previous month is 200512: the year has to step back along
         // with the month.
         RunDone(t, t.Request("9501"));
       }},
      {"a student in two classes with prepayments the two share",
       [](RunRowsTest& t) {
         t.RichClass("C01A");
         t.RichClass("C01B");
         // The prepayment is recorded under C01, while the classes run are C01A and C01B. Running
         // C01A again after C01B shows how the offset settles once both have drawn on it.
         t.Prepayment("S2", "700", "C01");
         RunDone(t, Full(t, "94/05", "C01A"));
         RunDone(t, Full(t, "94/05", "C01B"));
         RunDone(t, Full(t, "94/05", "C01A"));
       }},
      {"a student number with a blank at its end and one with a quote",
       [](RunRowsTest& t) {
         // Databases differ on whether a trailing blank counts when text is compared, and the
         // quote in the next number would end an SQL literal early if it were not escaped.
         t.Continuing("S1 ", "A1", "3000", "1000");
         t.Continuing("O'1", "A1", "3000", "2500");
         RunDone(t, t.Request());
       }},
      {"forty students in one class",
       [](RunRowsTest& t) {
         ManyStudents(t, 40);
         RunDone(t, t.Request());
       }},
      {"a class of 3,000 students",
       [](RunRowsTest& t) {
         ManyStudents(t, 3000);
         RunDone(t, t.Request());
       },
       /*digestOnly=*/true},
  };
  return cases;
}

// A digest that is the same on every machine: FNV-1a over the rows.
std::string Digest(const std::vector<std::string>& rows) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::string& row : rows) {
    // The added newline makes row boundaries count: "ab", "c" and "a", "bc" would otherwise give
    // the same digest.
    for (const char c : row + "\n") {
      // Whether plain char is signed depends on the platform; without the cast, bytes above 127,
      // as in Chinese text, could be sign-extended and change the digest.
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
  }
  std::ostringstream out;
  // The row count goes out before std::hex takes effect, so it stays decimal and shows at once
  // whether rows were added or lost.
  out << rows.size() << " rows, digest " << std::hex << h;
  return out.str();
}

std::string RecordFile(DatabaseKind kind) {
  return std::string(TQ_FEERUN_ROWS_DIR) + "/run_rows." + (kind == DatabaseKind::SQLite ? "sqlite" : "mariadb") +
         ".txt";
}

// The recorded rows of each case, by the case's name.
std::map<std::string, std::vector<std::string>> ReadRecord(const std::string& file) {
  std::map<std::string, std::vector<std::string>> record;
  // A file that cannot be opened yields no lines and so an empty map, which the test reports
  // through its count of cases.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string>* rows = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0) {
      // The pointer stays valid as later headings are added, because std::map does not move its
      // elements. A heading without rows still makes an entry, so a case that leaves nothing is
      // told apart from one never recorded.
      rows = &record[line.substr(3)];
    } else if (rows != nullptr) {
      rows->push_back(line);
    }
  }
  return record;
}

TEST_P(RunRowsTest, EachCaseLeavesTheRecordedRows) {
  std::map<std::string, std::vector<std::string>> now;
  for (const RunRowsCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Clear();
    c.rowsAndRuns(*this);
    // Leaving here, before the file is opened for writing, keeps a failed run from overwriting the
    // recorded rows.
    if (HasFatalFailure()) return;
    now[c.name] = c.digestOnly ? std::vector<std::string>{Digest(Rows())} : Rows();
  }
  const std::string file = RecordFile(GetParam());
  // Only the variable's presence matters: an empty value or 0 also records. The stream closes at
  // the end of this block, so the rows are on disk before ReadRecord opens the file.
  if (std::getenv("TQ_RECORD_RUN_ROWS") != nullptr) {
    std::ofstream out(file, std::ios::binary);
    for (const RunRowsCase& c : Cases()) {
      out << "== " << c.name << "\n";
      for (const std::string& row : now[c.name]) out << row << "\n";
    }
  }
  const std::map<std::string, std::vector<std::string>> recorded = ReadRecord(file);
  // Catches a case removed from the table but still in the file, and two cases sharing a name,
  // which the map would merge into one entry.
  ASSERT_EQ(recorded.size(), Cases().size()) << file;
  for (const RunRowsCase& c : Cases()) {
    ASSERT_TRUE(recorded.count(c.name)) << c.name;
    EXPECT_EQ(now[c.name], recorded.at(c.name)) << c.name;
  }
}

// Each database writes only its own file, so recording must run against both to renew both.
TQ_ON_BOTH_DATABASES(RunRowsTest);

}  // namespace
}  // namespace tq::test
