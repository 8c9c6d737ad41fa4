// The clerk's file of requests whose outcome a remote run could not learn:
// many programs of the clerk noting and forgetting at once lose none, the
// file is the clerk's alone, one of another form is kept aside rather than
// written over; and such a class is told in its own word everywhere a run
// is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "data/request_auth.h"
#include "feerun/run_report.h"
#include "feerun/run_report_text.h"
#include "feerun/unconfirmed_requests.h"
#include "support/temp_folder.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

// The clerk's state in the test's folder while the guard lives.
class StateIn {
 public:
  explicit StateIn(const TempFolder& folder) : before_(std::getenv("XDG_STATE_HOME")) {
    // The folder is named but not made, which lets a test see that reading alone creates nothing.
    setenv("XDG_STATE_HOME", (folder.Path() / "state").c_str(), 1);
  }
  ~StateIn() {
    if (before_.empty()) {
      unsetenv("XDG_STATE_HOME");
    } else {
      setenv("XDG_STATE_HOME", before_.c_str(), 1);
    }
  }
  StateIn(const StateIn&) = delete;
  StateIn& operator=(const StateIn&) = delete;

 private:
  std::string before_;
};

UnconfirmedRequest Request(std::string classNo) {
  return {.requestId = NewRequestId(),
          .tier = "http://127.0.0.1:1",
          .branch = "01",
          .feeYm = "9405",
          .classNos = {std::move(classNo)},
          .sentAt = SecondsNow()};
}

TEST(UnconfirmedRequestsTest, ProgramsNotingAndForgettingAtOnceLoseNone) {
  TempFolder folder;
  // Declared after the folder and so destroyed before it: the guard ends while the folder still
  // exists.
  const StateIn state(folder);
  EXPECT_TRUE(ReadUnconfirmedRequests().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "state"));

  constexpr int kPrograms = 12;
  std::vector<UnconfirmedRequest> noted;
  // The list is full before the first thread starts, because the threads hold references to its
  // elements and a growing vector would move them.
  for (int i = 0; i < kPrograms; ++i) noted.push_back(Request("C" + std::to_string(i)));
  std::vector<std::thread> programs;
  for (const UnconfirmedRequest& request : noted) {
    // Each thread plays one program. A note must add to what the file already holds, so
    // overlapping writers that did not take turns would leave fewer than twelve requests.
    programs.emplace_back([&request] { NoteUnconfirmedRequest(request); });
  }
  for (std::thread& program : programs) program.join();
  ASSERT_EQ(ReadUnconfirmedRequests().size(), static_cast<size_t>(kPrograms));

  // The joined threads are taken out first; the next join loop would otherwise join them again,
  // which throws.
  programs.clear();
  for (int i = 0; i < kPrograms; i += 2) {
    // i is captured by value, as the loop moves it on while the thread runs. The even requests, C0
    // to C10, are forgotten.
    programs.emplace_back([&, i] { ForgetUnconfirmedRequests({noted[static_cast<size_t>(i)].requestId}); });
  }
  for (std::thread& program : programs) program.join();
  const std::vector<UnconfirmedRequest> left = ReadUnconfirmedRequests();
  ASSERT_EQ(left.size(), static_cast<size_t>(kPrograms / 2));
  // C1, C3, C5, C7, C9 and C11 are left. The last digit is enough to tell odd from even: C11 ends
  // in 1.
  for (const UnconfirmedRequest& request : left) EXPECT_EQ((request.classNos[0].back() - '0') % 2, 1);

  struct stat file {};
  ASSERT_EQ(stat(UnconfirmedRequestsFile().c_str(), &file), 0);
  // The mask drops the file type from st_mode and leaves the permissions: 0600 lets the owner
  // alone read and write.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(std::filesystem::path(UnconfirmedRequestsFile()).parent_path().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0700u);
}

TEST(UnconfirmedRequestsTest, AFileOfAnotherFormIsKeptAsideNotWrittenOver) {
  TempFolder folder;
  const StateIn state(folder);
  const std::filesystem::path file = UnconfirmedRequestsFile();
  std::filesystem::create_directories(file.parent_path());
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // read.
  std::ofstream(file) << "not what the program writes";
  EXPECT_TRUE(ReadUnconfirmedRequests().empty());
  NoteUnconfirmedRequest(Request("C1"));
  // The note went into a fresh file; the old text is found under the same name with .unreadable
  // added.
  EXPECT_EQ(ReadUnconfirmedRequests().size(), 1u);
  std::ifstream aside(file.string() + ".unreadable");
  std::string kept;
  std::getline(aside, kept);
  EXPECT_EQ(kept, "not what the program writes");
}

TEST(UnconfirmedRequestsTest, AClassNotKnownHasItsOwnWordInTheTableTheFilesAndTheClosingText) {
  RunReport report;
  report.feeYmText = "9405";
  ClassReport done;
  done.outcome.classNo = "C01";
  done.outcome.done = true;
  report.classes.push_back(done);
  ClassReport notKnown;
  notKnown.outcome.classNo = "C02";
  notKnown.outcome.reason = "見轉檔紀錄";
  // done stays false as well, so it is this flag that keeps C02 out of the failed count: 0 failed,
  // 1 unconfirmed.
  notKnown.outcome.unconfirmed = true;
  report.classes.push_back(notKnown);

  EXPECT_EQ(FailedClassCount(report), 0);
  EXPECT_EQ(UnconfirmedClassCount(report), 1);
  const std::vector<ReportTableRow> rows = ReportTableRows(report);
  // Two classes and a closing row with the totals.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].outcome, "結果未確認");
  EXPECT_EQ(rows[2].outcome, "1 完成／1 結果未確認");
  EXPECT_THAT(ReportCsv(report), HasSubstr("C02,UNCONFIRMED,結果未確認,,見轉檔紀錄,"));
  const nlohmann::json json = nlohmann::json::parse(ReportJson(report));
  EXPECT_EQ(json["classes"][1]["outcome"], "UNCONFIRMED");
  EXPECT_EQ(json["classes"][1]["done"], false);
  EXPECT_EQ(json["failedClasses"], 0);
  EXPECT_EQ(json["unconfirmedClasses"], 1);
  EXPECT_THAT(UnconfirmedClassesText(report), HasSubstr("班級 C02：見轉檔紀錄"));
  EXPECT_EQ(UnconfirmedClassesText(RunReport{}), "");
}

}  // namespace
}  // namespace tq::test
