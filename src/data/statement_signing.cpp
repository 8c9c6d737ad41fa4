/*
 * Reads the weight line and connection key from the signing file into the program context and puts
 * a ten-character checksum in front of a statement in remote mode. SignStatement takes the weights
 * from the context as they stand, so LoadSigningWeights has to run before it.
 */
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

// With all weights blank, "A" gives 65 * 32 * 13 = 27040, since position 1 picks index 1 of both
// tables, and the result is "0000027040".
std::string StatementSignature(std::string_view statement, const SigningWeightTable& weights) {
  int64_t sum = 0;
  size_t i = 0;  // the character's position, from 1
  const auto add = [&](int64_t c) {
    ++i;
    // A negative code is moved into 0 to 32767, so -23360 counts as 9408. The weights are not
    // moved and keep their sign.
    if (c < 0) c += 32768;
    // Character i uses weight (i mod 20) + 1, stored at index i mod 20.
    const int64_t w = weights[i % weights.size()];
    const int64_t m = kSigningMultipliers[i % kSigningMultipliers.size()];
    sum += c * w * m;
  };
  // ASCII is its own code in Big5; only the other characters, rare in a
  // statement, go through the code page, a run of them at a time.
  for (size_t at = 0; at < statement.size();) {
    const auto byte = static_cast<unsigned char>(statement[at]);
    if (byte < 0x80) {
      add(byte);
      ++at;
      continue;
    }
    size_t end = at;
    while (end < statement.size() && static_cast<unsigned char>(statement[end]) >= 0x80) ++end;
    // The bytes of a UTF-8 character outside ASCII are all 0x80 or above, so a run never cuts a
    // character in two.
    for (const int16_t code : Big5CharCodes(statement.substr(at, end - at))) add(code);
    at = end;
  }
  const std::string padded = "0000000000" + std::to_string(sum);
  // A longer sum keeps its last ten digits: 12345678901 gives "2345678901".
  return padded.substr(padded.size() - 10);
}

std::optional<SigningFile> ReadSigningFile(const std::string& path) {
  const std::optional<std::vector<std::string>> lines = ReadBig5Lines(path, 2);
  if (!lines) return std::nullopt;
  SigningFile file;
  file.weightLine = lines->empty() ? std::string() : (*lines)[0];
  file.weights = WeightsOfLine(file.weightLine);
  file.connectionKey = lines->size() > 1 ? (*lines)[1] : std::string();
  return file;
}

bool LoadSigningWeights(ProgramContext& context) {
  const std::filesystem::path file = SigningFilePath(context.AppFolder);
  const std::optional<SigningFile> signing = ReadSigningFile(file.string());
  if (!signing) return false;
  // The context is written after the read has succeeded, so a failed load leaves its earlier
  // values in place.
  context.SigningWeights = signing->weights;
  context.ConnectionKey = signing->connectionKey;
  context.SigningWeightLine = signing->weightLine;
  return true;
}

void SignStatement(std::string& text, const ProgramContext& context) {
  if (context.AccessMode != AccessMode::Remote) return;
  // The signature covers the text as passed in; a second call would sign the first signature too.
  text = StatementSignature(text, context.SigningWeights) + text;
}

}  // namespace tq
