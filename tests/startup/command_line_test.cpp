/*
 * Checks the parts of start-up that need no database: cutting the argument text into context
 * fields, joining argv into such a text, finding the program's own folder, mapping ends to exit
 * statuses and building the permission SQL. The cutting cases form a table that runs through one
 * parameterised test body. The join test also feeds its result back into ReadCommandLine, so that
 * joining and cutting keep to the same rule of one blank between values.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "startup/startup.h"

namespace tq {
namespace {

struct CommandLineCase {
  const char* name;
  const char* argumentText;
  const char* userId;
  const char* arg2;
  const char* branch;
  const char* arg4;
};

class ReadCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ReadCommandLineTest, EachValueEndsAtOneBlank) {
  ProgramContext context;
  ReadCommandLine(context, GetParam().argumentText);
  EXPECT_EQ(context.UserId, GetParam().userId);
  EXPECT_EQ(context.CommandArg2, GetParam().arg2);
  EXPECT_EQ(context.Branch, GetParam().branch);
  EXPECT_EQ(context.CommandArg4, GetParam().arg4);
}

// A blank ends a value even when nothing stands before it. In "U01  01" the first blank ends U01,
// the second ends an empty second value, and 01 becomes the branch. Values past the fourth are
// dropped, and a tab does not separate.
INSTANTIATE_TEST_SUITE_P(
    ArgumentTexts, ReadCommandLineTest,
    ::testing::Values(CommandLineCase{"FourValues", "U01 X 01 Y", "U01", "X", "01", "Y"},
                      CommandLineCase{"UserAlone", "U01", "U01", "", "", ""},
                      CommandLineCase{"TwoBlanksGiveAnEmptyValue", "U01  01", "U01", "", "01", ""},
                      CommandLineCase{"LeadingBlank", " U01 X", "", "U01", "X", ""},
                      CommandLineCase{"SixValues", "U01 X 01 Y Z W", "U01", "X", "01", "Y"},
                      CommandLineCase{"Nothing", "", "", "", "", ""},
                      CommandLineCase{"ValuesAreNotTrimmed", "O'Neil\tA X", "O'Neil\tA", "X", "", ""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST(JoinArgumentsTest, JoinsBySingleBlanksSoEmptyArgumentsStay) {
  const char* argv[] = {"tq47150", "U01", "", "01", "Y"};
  // The last argument is the index to start from, so 1 leaves out the program name; a count of 1
  // then leaves nothing to join.
  EXPECT_EQ(JoinArguments(5, argv, 1), "U01  01 Y");
  EXPECT_EQ(JoinArguments(1, argv, 1), "");
  EXPECT_EQ(JoinArguments(2, argv, 1), "U01");

  ProgramContext context;
  ReadCommandLine(context, JoinArguments(5, argv, 1));
  EXPECT_EQ(context.CommandArg2, "");
  EXPECT_EQ(context.Branch, "01");
}

TEST(ExecutableFolderTest, IsTheFolderOfTheRunningProgram) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The file name is appended directly, which relies on the closing slash, and the test executable
  // must keep the name tq_startup_tests.
  EXPECT_TRUE(std::filesystem::exists(folder + "tq_startup_tests"));
}

TEST(ExitStatusTest, OnlyReadyEndsWell) {
  EXPECT_EQ(ExitStatusOf(StartUpEnd::Ready), 0);
  EXPECT_EQ(ExitStatusOf(StartUpEnd::NoUser), 3);
  EXPECT_EQ(ExitStatusOf(StartUpEnd::ConnectionFailed), 3);
  EXPECT_EQ(ExitStatusOf(StartUpEnd::NoRight), 3);
  EXPECT_EQ(ExitStatusOf(StartUpEnd::RightQueryFailed), 3);
}

TEST(ProgramRightStatementTest, QuotesTheTrimmedUserId) {
  // Outer blanks go and the inner quote is doubled, so " O'Neil " becomes the literal 'O''Neil'.
  EXPECT_EQ(ProgramRightStatement(" O'Neil ", "TQ47150"),
            "Select COUNT(*) FROM PMC01 A ,PMT03 B ,PMT01 C WHERE A.USER_ID='O''Neil' AND A.USER_ID=B.USER_ID"
            " AND B.GROUP_ID=C.GROUP_ID AND PROG_ID='TQ47150'");
}

}  // namespace
}  // namespace tq
