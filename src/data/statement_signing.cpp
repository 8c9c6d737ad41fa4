#include "data/statement_signing.h"

#include <filesystem>
#include <vector>

#include "common/big5.h"
#include "data/site_files.h"
#include "data/text_file.h"

namespace tq {

SigningWeightTable WeightsOfLine(std::string_view weightLine) {
  SigningWeightTable weights;
  weights.fill(32);
  const std::vector<int16_t> codes = Big5CharCodes(weightLine);
  for (size_t j = 0; j < weights.size() && j < codes.size(); ++j) weights[j] = codes[j];
  return weights;
}

std::string StatementSignature(std::string_view statement, const SigningWeightTable& weights) {
  int64_t sum = 0;
  const std::vector<int16_t> codes = Big5CharCodes(statement);
  for (size_t i = 1; i <= codes.size(); ++i) {
    int64_t c = codes[i - 1];
    if (c < 0) c += 32768;
    // Character i uses weight (i mod 20) + 1, stored at index i mod 20.
    const int64_t w = weights[i % weights.size()];
    const int64_t m = kSigningMultipliers[i % kSigningMultipliers.size()];
    sum += c * w * m;
  }
  const std::string padded = "0000000000" + std::to_string(sum);
  return padded.substr(padded.size() - 10);
}

bool LoadSigningWeights(ProgramContext& context) {
  const std::filesystem::path file = SigningFilePath(context.AppFolder);
  const std::optional<std::vector<std::string>> lines = ReadBig5Lines(file.string(), 2);
  if (!lines) return false;
  context.SigningWeights = WeightsOfLine(lines->empty() ? std::string() : (*lines)[0]);
  context.ConnectionKey = lines->size() > 1 ? (*lines)[1] : std::string();
  return true;
}

void SignStatement(std::string& text, const ProgramContext& context) {
  if (context.AccessMode != AccessMode::Remote) return;
  text = StatementSignature(text, context.SigningWeights) + text;
}

}  // namespace tq
