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
  std::string branchKeys;                // a folder of DIR/<branch code>.rpt, each branch's own signing file
  std::string tlsCert;                   // both or neither: https
  std::string tlsKey;
  int statementTimeoutSeconds = 30;
  // Requests served at once, and pooled connections: about as many classes
  // at once as one MariaDB server serves best.
  int threads = 16;
  int queueWaitSeconds = 60;             // a request queued longer is not run
  int requestMemoryMiB = 64;             // request bytes held in memory, all connections together
  int connectionsPerAddress = 128;       // open connections from one client address
  // --raw-statements: the statement-at-a-time operations of older clients
  // are served; off, no client's SQL reaches the database.
  bool rawStatements = false;
  bool help = false;
};

extern const char* const kTierUsage;

// The options of the arguments after the program name. Throws
// std::invalid_argument, with a text that names the fault, for a command
// line that does not fit.
TierOptions ParseTierOptions(const std::vector<std::string>& args);

// The service's settings, which systemd puts into the environment from
// tier.conf (TQ_TIER_LISTEN for --listen, TQ_TIER_CONNECT for --connect,
// ...), as "--option=value" arguments to go in front of the command line's
// own, which win. A setting that is empty counts as not set.
std::vector<std::string> EnvironmentOptions();

// Whether a listen host reaches this machine alone: a loopback address
// (127.0.0.0/8, ::1) or "localhost". Any other name may resolve anywhere.
bool ListensOnLoopbackOnly(const std::string& host);

}  // namespace tq::tier
