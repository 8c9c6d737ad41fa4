// The tier's named reads take the client's arguments as bound values
// wherever the core's builder quotes them, and only where the bound form is
// provably the builder's own statement; elsewhere the builder's text runs
// as it is.
#include <gtest/gtest.h>

#include "remotetier/named_reads.h"

namespace tq::tier {
namespace {

struct BoundCase {
  std::string name;
  wire::ReadAsked asked;
  std::vector<DbValue> values;  // empty: the builder's own text
};

class BoundReadTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundReadTest, ArgumentsAreBoundWhereTheBuilderQuotesThem) {
  const BoundCase& c = GetParam();
  const std::optional<BoundRead> bound = BuildBoundRead(c.asked, SqlDialect::MariaDB);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->values, c.values);
  if (c.values.empty()) {
    EXPECT_EQ(bound->statement, bound->read.query);
    return;
  }
  for (const DbValue& value : c.values) EXPECT_EQ(bound->statement.find(*value), std::string::npos);
  size_t marks = 0;
  for (const char ch : bound->statement) marks += ch == '?' ? 1 : 0;
  EXPECT_EQ(marks, c.values.size()) << bound->statement;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, BoundReadTest,
    ::testing::Values(BoundCase{"AClassGrid", {"class_grid", {"01"}}, {"01"}},
                      BoundCase{"AQuoteInAnArgument", {"class_grid", {"0'1 OR '1'='1"}}, {"0'1 OR '1'='1"}},
                      BoundCase{"AUsersRightTrimmedAsTheBuilderTrimsIt",
                                {"program_right", {" DEMO ", "TQ47150"}},
                                {"DEMO", "TQ47150"}},
                      BoundCase{"AStudentsClasses", {"student_classes", {"01", "S1"}}, {"01", "S1"}},
                      BoundCase{"TheRecordOfEveryBranch", {"run_history", {"", "", ""}}, {}},
                      BoundCase{"TheConnectionTest", {"connection_test", {}}, {}},
                      BoundCase{"ATableProbeNamesItsTable", {"table_probe", {"TQT08"}}, {}},
                      BoundCase{"WhatAnUndoHasToTakeBack",
                                {"undoable_month", {"01", "200505", "200504", "A9401"}},
                                {"01", "A9401", "200505", "01", "A9401", "200505", "01", "A9401", "200505", "01",
                                 "A9401", "200505", "01", "A9401", "200504", "01", "A9401", "200504", "01", "A9401",
                                 "200505"}}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tq::tier
