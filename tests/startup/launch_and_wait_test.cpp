#include "startup/launch_and_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_folder.h"

namespace tq {
namespace {

class LaunchAndWaitTest : public ::testing::Test {
 protected:
  // A small program of the system: writes what it was given, then sleeps.
  std::string Script(const std::string& body) {
    const auto path = folder_.Write("TQ63820", "#!/bin/sh\n" + body + "\n");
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

TEST_F(LaunchAndWaitTest, ReturnsTrueOnceTheProgramHasEnded) {
  const std::string program = Script("sleep 2\necho done > '" + Out() + "'");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(LaunchAndWait(program, "U01 X 01 Y"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(Written(), "done\n");
}

TEST_F(LaunchAndWaitTest, EachValueIsAnArgumentEvenWhenEmpty) {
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
