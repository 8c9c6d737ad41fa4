#pragma once
// The command line of tq-demo-db.
#include <string>
#include <vector>

#include "demo_db/demo_data.h"

namespace tq::demo {

struct DemoOptions {
  std::string file = "demo.db";  // the SQLite file, when no --connect is given
  std::string connect;           // a connection string (MariaDB)
  std::string writeConnectDir;   // where to write connect.TXT; empty: nowhere
  bool replace = false;          // drop and recreate tables that exist
  bool help = false;
  bool version = false;
  DemoSize size;
};

extern const char* const kDemoUsage;

// The options of the arguments after the program name. Throws
// std::invalid_argument, with a text that names the fault, for a command
// line that does not fit.
DemoOptions ParseDemoOptions(const std::vector<std::string>& args);

}  // namespace tq::demo
