// Start-up on real databases: the connection file, the permission tables
// and how each end is told to the clerk.
#include <gtest/gtest.h>

#include "common/host.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "startup/startup.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

using test::DatabaseKind;

// Runs the whole start-up against a small permission database, once for each kind. The members'
// order matters: data_ refers to context_ and host_, so it comes after them, and database_ is
// destroyed before the folder it was given.
class StartUpTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  void SetUp() override {
    TQ_REQUIRE_DATABASE(GetParam());
    database_ = std::make_unique<test::TestDatabase>(GetParam(), folder_);
    Connection& admin = database_->Admin();
    // Just the columns the permission check and the connection test read.
    admin.Execute("CREATE TABLE ZTM00 (ITEM VARCHAR(10))");
    admin.Execute("INSERT INTO ZTM00 VALUES ('1')");
    admin.Execute("CREATE TABLE PMC01 (USER_ID VARCHAR(10))");
    admin.Execute("CREATE TABLE PMT03 (USER_ID VARCHAR(10), GROUP_ID VARCHAR(10))");
    admin.Execute("CREATE TABLE PMT01 (GROUP_ID VARCHAR(10), PROG_ID VARCHAR(10))");
    for (const char* user : {"U01", "U02", "U03", "O'Neil"}) {
      admin.Execute("INSERT INTO PMC01 VALUES ('" + PasteText(user) + "')");
    }
    // U01 reaches TQ47150 through both G1 and G2, and O'Neil through G1. U03's group holds only
    // TQ63820, and U02 has no group at all.
    admin.Execute("INSERT INTO PMT03 VALUES ('U01', 'G1')");
    admin.Execute("INSERT INTO PMT03 VALUES ('U01', 'G2')");
    admin.Execute("INSERT INTO PMT03 VALUES ('U03', 'G3')");
    admin.Execute("INSERT INTO PMT03 VALUES ('O''Neil', 'G1')");
    admin.Execute("INSERT INTO PMT01 VALUES ('G1', 'TQ47150')");
    admin.Execute("INSERT INTO PMT01 VALUES ('G2', 'TQ47150')");
    admin.Execute("INSERT INTO PMT01 VALUES ('G3', 'TQ63820')");
    folder_.Write("connect.TXT", database_->ConnectionString() + "\r\n");
  }
  // Doubles each single quote for use inside an SQL literal: O'Neil becomes O''Neil.
  static std::string PasteText(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
  }
  // Uses the fixture's shared context and host, so boxes from several calls in one test add up in
  // host_.
  StartUpEnd StartUp(const std::string& argumentText) {
    return RunStartUp(context_, data_, argumentText, folder_.AppFolder());
  }

  test::TempFolder folder_;
  std::unique_ptr<test::TestDatabase> database_;
  ProgramContext context_;
  test::RecordingHost host_;
  DataAccess data_{context_, host_};
};

// Two groups give two matching rows, so the right must be read as "at least one" and not "exactly
// one".
TEST_P(StartUpTest, AnOperatorInTwoGroupsHoldingTheProgramIsReady) {
  EXPECT_EQ(StartUp("U01 X 01 Y"), StartUpEnd::Ready);
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_EQ(context_.UserId, "U01");
  EXPECT_EQ(context_.CommandArg2, "X");
  EXPECT_EQ(context_.Branch, "01");
  EXPECT_EQ(context_.CommandArg4, "Y");
  EXPECT_EQ(context_.AccessMode, AccessMode::Direct);
  ASSERT_NE(context_.DirectConnection, nullptr);
  // The count is 2, one for G1 and one for G2; this also shows that the connection is still usable
  // after start-up.
  EXPECT_EQ(data_.QueryScalar(ProgramRightStatement("U01", "TQ47150")), "2");
}

// Three ways to lack the right: U02 is in no group, U03's group holds another program, and NOBODY
// is not in PMC01. Each gets a fresh context and host, so that exactly one box can be expected
// every time.
TEST_P(StartUpTest, AnOperatorWithoutTheRightIsToldAndTheConnectionClosed) {
  for (const std::string user : {"U02", "U03", "NOBODY"}) {
    ProgramContext context;
    test::RecordingHost host;
    DataAccess data(context, host);
    EXPECT_EQ(RunStartUp(context, data, user + " X 01 Y", folder_.AppFolder()), StartUpEnd::NoRight) << user;
    ASSERT_EQ(host.boxes.size(), 1u) << user;
    EXPECT_EQ(host.boxes[0].text, "您沒有使用本程式的權限！");
    EXPECT_EQ(host.boxes[0].caption, "檢查");
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    // A refused operator must not keep the connection that was opened to ask about the right.
    EXPECT_EQ(context.DirectConnection, nullptr);
  }
}

// The id goes from the command line into the permission statement. An undoubled quote would end
// the SQL literal early and give RightQueryFailed instead of Ready.
TEST_P(StartUpTest, AQuoteInTheUserIdIsComparedCorrectly) {
  EXPECT_EQ(StartUp("O'Neil X 01 Y"), StartUpEnd::Ready);
  EXPECT_TRUE(host_.boxes.empty());
}

// The first start-up is needed for its open connection, on which the check is then repeated alone.
// The padded ids are set directly in the context, because an argument text with a leading blank
// counts as having no user.
TEST_P(StartUpTest, BlanksAroundTheUserIdAreNotCompared) {
  ASSERT_EQ(StartUp("U01 X 01 Y"), StartUpEnd::Ready);
  context_.UserId = "  U01 ";
  EXPECT_EQ(CheckProgramRight(data_, "TQ47150"), StartUpEnd::Ready);
  context_.UserId = " O'Neil";
  EXPECT_EQ(CheckProgramRight(data_, "TQ47150"), StartUpEnd::Ready);
  EXPECT_TRUE(host_.boxes.empty());
}

// The connection test reads ZTM00, which is still there, so start-up gets as far as the permission
// query before it fails. That end is kept apart from NoRight: the clerk sees the SQL error, not a
// refusal.
TEST_P(StartUpTest, AFailingPermissionQueryShowsTheSqlErrorBox) {
  database_->Admin().Execute("DROP TABLE PMT01");
  EXPECT_EQ(StartUp("U01 X 01 Y"), StartUpEnd::RightQueryFailed);
  ASSERT_EQ(host_.boxes.size(), 1u);
  const std::string& text = host_.boxes[0].text;
  // Only the opening and the statement are compared, as the error between them is worded
  // differently by each database.
  EXPECT_EQ(text.rfind("執行錯誤，請將此狀況告知系統人員：\r\rError Code:", 0), 0u) << text;
  EXPECT_NE(text.find("\r\r" + ProgramRightStatement("U01", "TQ47150")), std::string::npos) << text;
  EXPECT_EQ(host_.boxes[0].caption, "SQL 問題");
  EXPECT_EQ(host_.boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(context_.DirectConnection, nullptr);
}

// The database opens and the table exists, yet without a row the connection test fails. The box
// must name the cause, the remedy, the file and the connection string with its password masked.
TEST_P(StartUpTest, AnEmptyTestTableEndsWithTheConnectionBox) {
  database_->Admin().Execute("DELETE FROM ZTM00");
  EXPECT_EQ(StartUp("U01 X 01 Y"), StartUpEnd::ConnectionFailed);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].text, "連線失敗！\r\r原因：連上的資料庫中，測試連線的資料表 ZTM00 沒有資料\r"
                                 "處理：請確認 connect.TXT 所指的是學校的學費資料庫；是的話請系統管理者在 ZTM00 放至少一筆資料\r\r"
                                 "連線設定檔：" + folder_.AppFolder() + "connect.TXT\r連線字串：" +
                                     MaskPassword(database_->ConnectionString()) +
                                     "\r測試連線的資料表 ZTM00 沒有資料");
  EXPECT_EQ(host_.boxes[0].caption, "檢查");
  EXPECT_EQ(host_.boxes[0].icon, MessageIcon::Error);
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, StartUpTest, ::testing::ValuesIn(test::AllDatabaseKinds()),
                         [](const auto& info) { return test::KindName(info.param); });

// The user id is the text before the first blank, so both an empty text and one that starts with a
// blank give none. The folder does not exist: had start-up looked for the connection file first,
// the end would be ConnectionFailed, not NoUser.
TEST(StartUpWithoutUserTest, SaysSoWithoutReadingAnyFile) {
  for (const std::string argumentText : {"", " U01 X 01 Y"}) {
    ProgramContext context;
    test::RecordingHost host;
    DataAccess data(context, host);
    EXPECT_EQ(RunStartUp(context, data, argumentText, "/no/such/folder/"), StartUpEnd::NoUser);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "沒有使用者代號，程式無法啟動：命令列的四個值依序為 使用者代號 第二值 分校 第四值（例如 DEMO X 01 Y），"
              "第一個值不可空白");
    EXPECT_EQ(host.boxes[0].caption, "檢查");
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(context.AppFolder, "");  // the connection was never looked at
    EXPECT_EQ(context.AccessMode, AccessMode::None);
  }
}

// The folder exists but is empty, so reading the connection file is the step that fails. No
// database is needed, hence no fixture.
TEST(StartUpWithoutConnectFileTest, EndsWithTheConnectionBox) {
  test::TempFolder folder;
  ProgramContext context;
  test::RecordingHost host;
  DataAccess data(context, host);
  const StartUpEnd end = RunStartUp(context, data, "U01 X 01 Y", folder.AppFolder());
  EXPECT_EQ(end, StartUpEnd::ConnectionFailed);
  // The exit status tells whoever started the program of this failure without the box.
  EXPECT_EQ(ExitStatusOf(end), 3);
  ASSERT_EQ(host.boxes.size(), 1u);
  const std::string file = folder.AppFolder() + "connect.TXT";
  // The file's path is built from AppFolder(), which ends with a slash, while the folder in the
  // last line is shown without one.
  EXPECT_EQ(host.boxes[0].text, "連線失敗！\r\r原因：無法讀取連線設定檔：" + file + "：檔案不存在\r處理：請系統管理者放入 " +
                                    file + "：第一行寫連線字串（Driver=SQLite3;Database=… 或 Driver=MariaDB;Server=…;"
                                    "Database=…;Uid=…）或遠端服務位址（http://… 或 https://…），寫法見 "
                                    "/usr/share/doc/tq47150/admin/connect.md\r\r連線設定檔：" + file +
                                    "\r無法讀取連線設定檔 connect.TXT：檔案不存在（資料夾 " + folder.Path().string() + "）");
}

}  // namespace
}  // namespace tq
