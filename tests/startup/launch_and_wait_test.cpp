/*
 * Checks that LaunchAndWait starts a program with the values of an argument text, returns only
 * after that program has ended, and tells by its result whether it ran at all. The programs are
 * small shell scripts written into a temporary folder, and what they received or did is read back
 * from args.txt there. The waiting test holds its script on a named pipe, so that the order of
 * events is controlled by the test and not by timing.
 */
#include "startup/launch_and_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/temp_folder.h"

namespace tq {
namespace {

class LaunchAndWaitTest : public ::testing::Test {
 protected:
  // A small program of the system, a shell script.
  std::string Script(const std::string& body) {
    const auto path = folder_.Write("TQ63820", "#!/bin/sh\n" + body + "\n");
    // The execute permission is what lets the system start the script by its path.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  std::string Written() const {
    std::ifstream in(folder_.Path() / "args.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string Out() const { return (folder_.Path() / "args.txt").string(); }

  test::TempFolder folder_;
};

TEST_F(LaunchAndWaitTest, AMissingProgramReturnsFalseAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(LaunchAndWait((folder_.Path() / "EXEFILE/TQ63820.EXE").string(), "U01 X 01 Y"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(LaunchAndWaitTest, AFileThatIsNotAProgramReturnsFalse) {
  const auto path = folder_.Write("notes.txt", "not a program");
  EXPECT_FALSE(LaunchAndWait(path.string(), ""));
}

// The program runs until the test lets it end, through a named pipe it
// reads: while it waits there, LaunchAndWait has not returned.
TEST_F(LaunchAndWaitTest, ReturnsTrueOnceTheProgramHasEnded) {
  const std::string go = (folder_.Path() / "go").string();
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  const std::string program = Script("read line < '" + go + "'\necho done > '" + Out() + "'");
  // Two threads use this flag while both run, so it is atomic; ended can be a plain bool because
  // it is read only after the join.
  std::atomic<bool> returned = false;
  bool ended = false;
  std::thread caller([&] {
    ended = LaunchAndWait(program, "U01 X 01 Y");
    returned = true;
  });
  // The pipe opens for writing once the program has opened it for reading.
  int writeEnd = -1;
  // A non-blocking open for writing fails as long as nobody reads the pipe, hence the retries.
  // Testing returned as well ends the loop if the launch fails and no reader ever comes.
  while (!returned && (writeEnd = open(go.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Taken before the line is written, because from then on the script may end and a return would
  // be correct.
  const bool returnedWhileItRan = returned;
  if (writeEnd >= 0) {
    EXPECT_EQ(write(writeEnd, "go\n", 3), 3);
    close(writeEnd);
  }
  caller.join();
  EXPECT_GE(writeEnd, 0) << "the program never ran";
  EXPECT_FALSE(returnedWhileItRan);
  EXPECT_TRUE(ended);
  EXPECT_EQ(Written(), "done\n");
}

TEST_F(LaunchAndWaitTest, EachValueIsAnArgumentEvenWhenEmpty) {
  // The script prints the number of arguments and then each one, all followed by a bar. "U01  01
  // Y" gives 4|U01||01|Y|, with the empty second value kept, while an empty text gives 0|, no
  // argument at all instead of one empty one.
  const std::string program = Script("printf '%s|' \"$#\" \"$@\" > '" + Out() + "'");
  EXPECT_TRUE(LaunchAndWait(program, "U01  01 Y"));
  EXPECT_EQ(Written(), "4|U01||01|Y|");
  EXPECT_TRUE(LaunchAndWait(program, ""));
  EXPECT_EQ(Written(), "0|");
}

TEST_F(LaunchAndWaitTest, AnyExitCodeIsAnEnd) {
  EXPECT_TRUE(LaunchAndWait(Script("exit 3"), ""));
}

}  // namespace
}  // namespace tq
