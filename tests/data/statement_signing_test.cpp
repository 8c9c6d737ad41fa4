/*
 * Checks the ten-digit signature put before a statement and the loading of the weights it is
 * computed from. The expected values are worked out by hand from character codes, weights and
 * multipliers, so they do not depend on the code under test. Later tests cover how a line of text
 * becomes the weight table, when a statement is signed at all, and how the signing file fills the
 * context.
 */
#include "data/statement_signing.h"

#include <gtest/gtest.h>

#include "common/big5.h"
#include "support/temp_folder.h"

namespace tq {
namespace {

// Turns the signature into a number so that two can be subtracted. The difference is exact only
// while both sums fit into ten digits.
long long SignatureValue(const std::string& statement, const std::string& weightLine) {
  return std::stoll(StatementSignature(statement, WeightsOfLine(weightLine)));
}

TEST(StatementSignatureTest, EmptyStatementGetsTenZeros) {
  EXPECT_EQ(StatementSignature("", WeightsOfLine("abc")), "0000000000");
}

TEST(StatementSignatureTest, EachCharacterCountsCodeTimesWeightTimesMultiplier) {
  // A: 65 x weight 2 (blank, 32) x multiplier 1 (13); B: 66 x 32 x 31.
  EXPECT_EQ(StatementSignature("AB", WeightsOfLine("")), "0000092512");
  // 學 is BEC7 in Big5; its top bit is dropped: 3EC7 = 16071.
  EXPECT_EQ(StatementSignature("學", WeightsOfLine("")), "0006685536");
}

// Positions count from 1 and pick the weight by their remainder modulo 20, so the first weight is
// reached at position 20 and not at position 1.
TEST(StatementSignatureTest, TheTwentiethCharacterAloneUsesWeightOne) {
  const std::string twenty(20, 'a');
  const std::string nineteen(19, 'a');
  // Only weight 1 differs between the two lines: B (66) against a blank (32).
  EXPECT_EQ(SignatureValue(nineteen, "B"), SignatureValue(nineteen, " "));
  // 97 is the code of 'a', and 127 the multiplier at position 20, whose remainder modulo 8 is 4.
  // The difference is 418846.
  EXPECT_EQ(SignatureValue(twenty, "B") - SignatureValue(twenty, " "), 97LL * (66 - 32) * 127);
}

TEST(StatementSignatureTest, ALongSumKeepsItsLastTenDigits) {
  // 250 rounds of the eight multipliers (1996 together).
  EXPECT_EQ(StatementSignature(std::string(), WeightsOfLine("")), "0000000000");
  std::string statement;
  // Each 學 is three bytes in UTF-8 but counts as one character, so the sum has 2000 terms. It is
  // 16071 x 32 x 1996 x 250, far beyond 32 bits.
  for (int i = 0; i < 2000; ++i) statement += "學";
  EXPECT_EQ(StatementSignature(statement, WeightsOfLine("")), "6621728000");  // of 256621728000
}

TEST(SigningWeightsTest, WeightsAreTheFirstTwentyBig5Codes) {
  const SigningWeightTable empty = WeightsOfLine("");
  for (const int16_t weight : empty) EXPECT_EQ(weight, 32);

  const SigningWeightTable chinese = WeightsOfLine("學a");
  // Weights keep the top bit that statement codes drop, so BEC7 is stored as the negative number
  // -16697.
  EXPECT_EQ(chinese[0], static_cast<int16_t>(0xBEC7));
  EXPECT_LT(chinese[0], 0);
  EXPECT_EQ(chinese[1], 'a');
  EXPECT_EQ(chinese[2], 32);

  // Characters after the twentieth have no effect, and a shorter line is filled up with blanks
  // (32).
  EXPECT_EQ(WeightsOfLine("ABCDEFGHIJKLMNOPQRSTUVWXY"), WeightsOfLine("ABCDEFGHIJKLMNOPQRST"));
}

TEST(SignStatementTest, OnlyTheRemoteModeSigns) {
  ProgramContext context;
  context.SigningWeights = WeightsOfLine("weights");
  std::string text = "SELECT 1";
  context.AccessMode = AccessMode::Direct;
  SignStatement(text, context);
  EXPECT_EQ(text, "SELECT 1");

  context.AccessMode = AccessMode::Remote;
  SignStatement(text, context);
  EXPECT_EQ(text, StatementSignature("SELECT 1", context.SigningWeights) + "SELECT 1");
  // Ten digits and the eight characters of the statement; the text is signed in place.
  EXPECT_EQ(text.size(), 18u);
}

class LoadSigningWeightsTest : public ::testing::Test {
 protected:
  bool Load(const std::string& bytes) {
    folder_.Write("Report/Enc.rpt", bytes);
    // The bin folder is only named, not created: the signing file is looked for in the Report
    // folder beside it.
    context_.AppFolder = folder_.AppFolder() + "bin/";
    return LoadSigningWeights(context_);
  }
  test::TempFolder folder_;
  ProgramContext context_;
};

TEST_F(LoadSigningWeightsTest, ASingleLineLeavesTheKeyEmpty) {
  ASSERT_TRUE(Load("ABC"));
  EXPECT_EQ(context_.SigningWeights, WeightsOfLine("ABC"));
  EXPECT_EQ(context_.ConnectionKey, "");
}

TEST_F(LoadSigningWeightsTest, TheSecondLineIsTheKeyAndTheThirdIsNotRead) {
  // The line ends are removed but the blanks around the key are kept, since they belong to it.
  ASSERT_TRUE(Load(Utf8ToBig5("學費ABC\r\n 金鑰 key \r\nthird\r\n")));
  EXPECT_EQ(context_.SigningWeights, WeightsOfLine("學費ABC"));
  EXPECT_EQ(context_.ConnectionKey, " 金鑰 key ");
}

TEST_F(LoadSigningWeightsTest, AMissingFileFails) {
  // Set by hand because Load would write the file whose absence is tested.
  context_.AppFolder = folder_.AppFolder() + "bin/";
  EXPECT_FALSE(LoadSigningWeights(context_));
}

}  // namespace
}  // namespace tq
