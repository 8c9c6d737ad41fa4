// The branch's lists that the batch checks its command line against before
// it writes anything: the classes of a branch open or closed, its fee kinds
// of every fee way, a student's classes. Each on both databases, each with a
// value that holds a quote.
#include <gtest/gtest.h>

#include "fee_run_fixture.h"
#include "common/text_helpers.h"
#include "feerun/branch_lists.h"

namespace tq::test {
namespace {

class BranchListsTest : public FeeRunTest {
 protected:
  void SetUp() override {
    FeeRunTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    ClassRow("01", "C01", "1");
    ClassRow("01", "C02", "0");
    ClassRow("0'1", "Q01", "0");
    ClassRow("02", "C09", "1");
    FeeKind("A1", "2", "3000");
    FeeKind("B1", "1", "500");
    FeeKind("Q1", "4", "10");  // a fee way the picker does not offer
    FeeKind("X'1", "2", "1", "", "0'1");
    FeeKind("Z9", "2", "1", "", "02");
    Student("S1", "0", "20050101", "20050101", "C02");
    Student("S1", "1", "20050101", "20050401", "C01");
    Student("S'2", "0", "20050101", "20050101", "Q01", "0'1");
    Student("S3", "0", "20050101", "20050101", "C09", "02");
  }

  void ClassRow(const std::string& branch, const std::string& key, const std::string& status) {
    Exec("INSERT INTO TQM02 (BRANCH,CLASS_KEY,CLASS_NO,CLASS_NAME_CHI,ST_DATE,CLASS_KIND,CLASS_YEAR,STATUS_CODE) "
         "VALUES ('" + PasteText(branch) + "','" + key + "','" + key + "','班','20050101','K','94','" + status + "')");
  }
};

TEST_P(BranchListsTest, ClassesOfTheBranchCountOpenAndClosedAlike) {
  EXPECT_EQ(CountBranchClasses(*data_, "01"), 2);
  EXPECT_EQ(CountBranchClasses(*data_, "0'1"), 1);
  EXPECT_EQ(CountBranchClasses(*data_, "99"), 0);
}

TEST_P(BranchListsTest, FeeKindCodesOfTheBranchOfEveryFeeWay) {
  EXPECT_EQ(LoadBranchFeeKindCodes(*data_, "01"), (std::vector<std::string>{"A1", "B1", "Q1"}));
  EXPECT_EQ(LoadBranchFeeKindCodes(*data_, "0'1"), (std::vector<std::string>{"X'1"}));
  EXPECT_TRUE(LoadBranchFeeKindCodes(*data_, "99").empty());
}

TEST_P(BranchListsTest, ClassesOfAStudentOfTheBranchWhateverTheEnrolmentStatus) {
  EXPECT_EQ(LoadStudentClasses(*data_, "01", "S1"), (std::vector<std::string>{"C01", "C02"}));
  EXPECT_EQ(LoadStudentClasses(*data_, "0'1", "S'2"), (std::vector<std::string>{"Q01"}));
  EXPECT_TRUE(LoadStudentClasses(*data_, "01", "S3").empty());
  EXPECT_TRUE(LoadStudentClasses(*data_, "01", "NOSUCH").empty());
}

TEST(BranchListsQueryTest, ValuesArePastedWithTheirQuotesDoubled) {
  EXPECT_EQ(BranchClassCountQuery("0'1"), "Select COUNT(*)  From TQM02 WHERE 1 = 1  AND BRANCH='0''1' ");
  EXPECT_EQ(BranchFeeKindCodesQuery("0'1"),
            "Select distinct FEE_KIND  From TQC05  WHERE 1=1  and BRANCH = '0''1'  ORDER BY FEE_KIND");
  EXPECT_EQ(StudentClassesQuery("01", "S'1"),
            "Select distinct CLASS_NO  From TQT02 WHERE 1 = 1  AND BRANCH='01'  AND STUD_NO = 'S''1'  ORDER BY CLASS_NO");
}

TQ_ON_BOTH_DATABASES(BranchListsTest);

}  // namespace
}  // namespace tq::test
