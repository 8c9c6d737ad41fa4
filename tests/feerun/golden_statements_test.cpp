// The texts the run issues are also what the remote tier receives and
// signs, so they are kept letter for letter: one representative request
// (one student, dropped and added kinds, a new-price mark, a fixed clock),
// every statement and every pump and pause in order, on both databases.
//
// TQ_UPDATE_GOLDEN=1 rewrites the file from the run; read the difference
// against the fragment lists before keeping it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fee_run_fixture.h"

namespace tq::test {
namespace {

const char* const kGoldenFile = TQ_FEERUN_GOLDEN_DIR "/representative_run.sql";
const char* const kHeader =
    "-- # Branch 01, class C01, month 94/05, student S1, drop D1,D2, add K1,K2, mark *, user U01,\n"
    "-- # clock 20050503 101500. One line per statement, pump, pause or unit of work, in order.\n";

std::vector<std::string> ReadGolden() {
  std::ifstream in(kGoldenFile, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("-- #", 0) != 0) lines.push_back(line);
  }
  return lines;
}

class GoldenStatementsTest : public FeeRunTest {};

TEST_P(GoldenStatementsTest, TheRepresentativeRunIssuesExactlyTheKeptTexts) {
  // S1 continues with a balance of 1500 and a prepayment of 2000; S2 is
  // another student of the class whom the run must leave alone.
  Template("0001", "A1", "2", "3000");
  Template("0002", "P1", "3", "800", "200505");
  for (const std::string stud : {"S1", "S2"}) {
    Student(stud);
    Line({.stud = stud, .kind = "A1", .amount = "3000"});
    Summary({.stud = stud, .coll = "3000", .pay = "1500"});
    Prepayment(stud, "2000", "C01");
  }
  FeeKind("A1", "2", "3300", "*");
  FeeKind("K1", "2", "150");
  FeeKind("K2", "1", "250");

  FeeRunRequest request = Request("94/05");
  request.StudNo = "S1";
  request.DelFeeKind = "D1,D2";
  request.AddFeeKind = "K1,K2";
  request.SFeeMark = "*";
  ASSERT_TRUE(Run(request).done);

  if (std::getenv("TQ_UPDATE_GOLDEN") != nullptr && GetParam() == DatabaseKind::SQLite) {
    std::ofstream out(kGoldenFile, std::ios::binary);
    out << kHeader;
    for (const std::string& line : log_) out << line << "\n";
  }
  const std::vector<std::string> golden = ReadGolden();
  ASSERT_FALSE(golden.empty()) << kGoldenFile;
  ASSERT_EQ(log_.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(log_[i], golden[i]) << "line " << i + 1;
}

TQ_ON_BOTH_DATABASES(GoldenStatementsTest);

}  // namespace
}  // namespace tq::test
