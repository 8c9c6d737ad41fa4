#pragma once
// The program-wide values: written once by start-up, read afterwards.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "data/connection.h"

namespace tq {

enum class AccessMode { None = 0, Direct = 2, Remote = 3 };

struct ProgramContext {
  std::string UserId;
  std::string CommandArg2;
  std::string Branch;
  std::string CommandArg4;
  std::string AppFolder;       // ends in "/"
  std::string ConnectionText;  // connection string or remote address
  tq::AccessMode AccessMode = tq::AccessMode::None;
  std::string ConnectionKey;   // remote mode only
  // Weights 1 to 20 of the statement signature (at 0 to 19); remote mode only.
  std::array<int16_t, 20> SigningWeights{};
  // The signing file's weight line as read: with ConnectionKey the key of
  // the requests' HMAC (data/request_auth.h); remote mode only.
  std::string SigningWeightLine;
  std::unique_ptr<Connection> DirectConnection;  // direct mode only
};

}  // namespace tq
