// The signature of a statement as the client and the remote tier both
// compute it: every character's Big5 code, whatever mix of ASCII and
// double-byte characters the statement holds.
#include <gtest/gtest.h>

#include "common/big5.h"
#include "data/statement_signing.h"

namespace tq {
namespace {

// The sum as the signing rule states it, character by character.
std::string SignatureByTheRule(const std::string& statement, const SigningWeightTable& weights) {
  int64_t sum = 0;
  const std::vector<int16_t> codes = Big5CharCodes(statement);
  for (size_t i = 1; i <= codes.size(); ++i) {
    int64_t c = codes[i - 1];
    if (c < 0) c += 32768;
    sum += c * weights[i % 20] * kSigningMultipliers[i % 8];
  }
  const std::string padded = "0000000000" + std::to_string(sum);
  return padded.substr(padded.size() - 10);
}

TEST(RemoteSigningTest, MixedTextsAreSignedByEachCharactersBig5Code) {
  const SigningWeightTable weights = WeightsOfLine("學費Weights-0123，結轉");
  const std::vector<std::string> statements = {
      "SELECT * FROM FNC01 ",
      "UPDATE TQT08 SET REMK='長期' WHERE STUD_NO='S1'",
      "學A費B，C",
      "Insert Into TQT08 (REMK) Values ('O''Neil 的折扣，第二期')",
      "a character Big5 lacks: 😀 counts as '?'",
  };
  for (const std::string& statement : statements) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(StatementSignature(statement, weights), SignatureByTheRule(statement, weights));
  }
}

}  // namespace
}  // namespace tq
