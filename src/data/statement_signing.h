#pragma once
// Every statement sent to the remote tier carries a ten-digit signature in
// front of it: a weighted sum of its Big5 character codes, with weights the
// installation keeps in Enc.rpt and multipliers fixed here. The remote tier
// computes the same sum over the text behind the signature.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/program_context.h"

namespace tq {

// Shared with the remote tier: both sides must use the same table.
inline constexpr std::array<int64_t, 8> kSigningMultipliers = {7, 13, 31, 61, 127, 251, 509, 997};

using SigningWeightTable = std::array<int16_t, 20>;

// The weights of a weight line: the Big5 codes of its first 20 characters,
// a blank (32) for each missing one.
SigningWeightTable WeightsOfLine(std::string_view weightLine);

// The ten characters put in front of a statement.
std::string StatementSignature(std::string_view statement, const SigningWeightTable& weights);

// What a signing file holds: line 1 the weights, line 2 the connection key
// (empty when the file has a single line).
struct SigningFile {
  SigningWeightTable weights{};
  std::string connectionKey;
  std::string weightLine;  // as read, for the key of the requests' HMAC
};

// Reads a signing file in Big5; the client and the remote tier read theirs
// alike. Nullopt when the file cannot be read.
std::optional<SigningFile> ReadSigningFile(const std::string& path);

// Reads Enc.rpt in appFolder + "../Report/": line 1 gives the weights,
// line 2 the ConnectionKey. False when the file cannot be read.
bool LoadSigningWeights(ProgramContext& context);

// In the remote mode the text becomes signature + text; in the direct mode
// it stays as it is.
void SignStatement(std::string& text, const ProgramContext& context);

}  // namespace tq
