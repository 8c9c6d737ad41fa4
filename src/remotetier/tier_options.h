#pragma once
// The command line of tq-remote-tier.
#include <string>
#include <vector>

namespace tq::tier {

struct TierOptions {
  std::string listenHost = "127.0.0.1";  // loopback unless told otherwise
  int listenPort = 8470;                 // 0: any free port (the start-up line names it)
  std::string connect;                   // the direct connection string
  std::string signingFile;
  std::string tlsCert;                   // both or neither: https
  std::string tlsKey;
  int statementTimeoutSeconds = 30;
  int threads = 8;                       // requests served at once, and pooled connections
  bool rawStatements = true;             // false: --no-raw-statements
  bool help = false;
};

extern const char* const kTierUsage;

// The options of the arguments after the program name. Throws
// std::invalid_argument, with a text that names the fault, for a command
// line that does not fit.
TierOptions ParseTierOptions(const std::vector<std::string>& args);

}  // namespace tq::tier
