#pragma once
// A read the program makes by name. In the direct mode its query runs on
// the held connection; in the remote mode the tier builds the same query
// from the name and the arguments with the core's own builders, so that a
// tier need run no client's SQL, and several reads go in one request.
#include <string>
#include <vector>

namespace tq {

struct NamedRead {
  std::string name;
  std::vector<std::string> arguments;
  std::string query;  // what the core's builder makes of the arguments
};

// The connection test of the remote mode: the row count of FNC01.
NamedRead ConnectionTestRead();

}  // namespace tq
