// "開始轉檔" with a month that does not fit a ticked class asks first: 否
// writes nothing and leaves the clerk in the month box, 是 runs every
// ticked class; a month that fits runs without a question. G1 and G2 opened
// 94/03 and were run for 94/04, so 94/05 is their next month and 94/08 is
// three months past it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "screen/grid_control.h"
#include "screen_world.h"

namespace tq::test {
namespace {

// Each case runs on a fresh ScreenWorld for each database kind: SetUp stores two classes with an
// April run, opens the window and ticks both. A test then types a month, presses Command1 and
// reads what the recording host was asked and shown.
class MonthQuestionTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    world_ = std::make_unique<ScreenWorld>(GetParam());
    for (const std::string cls : {"G1", "G2"}) {
      world_->AddClass(cls, "班級" + cls, "20050301", "A");
      Exec("INSERT INTO TQT01 (BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM) VALUES ('01','" + cls +
           "','0001','A1','2',3000,'')");
      Exec("INSERT INTO TQT02 (BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE) VALUES ('01','" + cls +
           "','" + cls + "S1','0','20050301','20050301')");
      // FEE_YM holds the western year, so 200504 is 94/04 (94 + 1911 = 2005). This April row is
      // what makes 94/04 the last run month that the question names for the class.
      Exec("INSERT INTO TQT08 (BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,"
           "ENTRY_ID) VALUES ('01','" + cls + "','200504','" + cls + "S1','0001','A1','2',3000,0,3000,'ZZZZZZ')");
    }
    // The window opens after the rows are stored, so that its grid has G1 and G2 as rows 1 and 2
    // for the clicks below.
    world_->OpenWindow();
    ClickRow(*C().grdTQ47150, 1);
    ClickRow(*C().grdTQ47150, 2);
  }
  void Exec(const std::string& statement) { world_->Admin().Execute(statement); }
  const ScreenControls& C() { return world_->Controls(); }
  std::string Status() { return world_->Window().findChild<QLabel*>("stbStatus_Panel1")->text().toStdString(); }

  std::unique_ptr<ScreenWorld> world_;
};

TEST_P(MonthQuestionTest, AnsweredNoNothingIsWrittenAndTheMonthBoxHasTheFocus) {
  const std::vector<std::string> before = world_->Dump();
  // The host's answer must be set before the click, because the question is asked and answered
  // inside click().
  world_->Host().answer = false;
  C().txtFEE_YM->setText("94/08");
  C().Command1->click();

  // Stops the test here when no question came, as the next line takes the first one by index.
  ASSERT_EQ(world_->Host().questions.size(), 1u);
  const ShownBox& question = world_->Host().questions[0];
  EXPECT_EQ(question.caption, "注意");
  EXPECT_EQ(question.text,
            "轉檔月份 94/08（民國 94 年 8 月）不在下列班級的轉檔月份內，可能輸入錯誤：\n"
            "班級 G1：94/08（民國 94 年 8 月）晚於本班級最後轉檔月份 94/04 的下一個月 94/05\n"
            "班級 G2：94/08（民國 94 年 8 月）晚於本班級最後轉檔月份 94/04 的下一個月 94/05\n\n"
            "確定要以這個月份轉檔嗎？（是：轉檔所有勾選的班級；否：不轉檔）");
  // Compares the whole dump, so a row written for either class would show, whatever its table.
  EXPECT_EQ(world_->Dump(), before);
  EXPECT_TRUE(world_->BoxTexts().empty());
  EXPECT_EQ(world_->Window().ShownReportWindow(), nullptr);
  EXPECT_EQ(Status(), "未轉檔：請確認轉檔月份");
  EXPECT_TRUE(C().txtFEE_YM->hasFocus());
  EXPECT_FALSE(world_->Window().IsRunning());
}

TEST_P(MonthQuestionTest, AnsweredYesEveryTickedClassRuns) {
  // The host's answer is left at its default here, which stands for 是; the run below depends on
  // that.
  C().txtFEE_YM->setText("94/08");
  C().Command1->click();
  EXPECT_EQ(world_->Host().questions.size(), 1u);
  EXPECT_EQ(world_->BoxTexts(), std::vector<std::string>{"處理完成 "});
  // Only August rows count, so the April rows of SetUp, which have the same ENTRY_ID, cannot make
  // up the 2. DISTINCT keeps several fee rows of one class from counting twice.
  const ResultSet billed = world_->Admin().Query(
      "SELECT COUNT(DISTINCT CLASS_NO) FROM TQT08 WHERE FEE_YM = '200508' AND ENTRY_ID = 'ZZZZZZ'");
  EXPECT_EQ(billed.Rows().at(0).at(0).value_or(""), "2");
}

TEST_P(MonthQuestionTest, AMonthThatFitsRunsWithoutAQuestion) {
  // One month after 94/04, the latest month that is not past the next one.
  C().txtFEE_YM->setText("94/05");
  C().Command1->click();
  EXPECT_TRUE(world_->Host().questions.empty());
  EXPECT_EQ(world_->BoxTexts(), std::vector<std::string>{"處理完成 "});
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthQuestionTest, ::testing::ValuesIn(AllDatabaseKinds()),
                         [](const ::testing::TestParamInfo<DatabaseKind>& info) { return KindName(info.param); });

}  // namespace
}  // namespace tq::test
