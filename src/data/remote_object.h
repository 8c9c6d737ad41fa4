#pragma once
// The seam to the remote business object of the remote mode. The client
// that speaks to the remote tier over http plugs in here; until then no
// factory is set and every remote operation fails like an unreachable tier.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/result_set.h"

namespace tq {

// A failure of a remote call: the tier's error number and description.
struct RemoteCallError {
  long number = 0;
  std::string description;
};

// The number by which the remote tier reports a time-out (80040E31).
inline constexpr long kRemoteTimeoutNumber = -2147217871L;

class RemoteObject {
 public:
  virtual ~RemoteObject() = default;
  // Carries out a signed statement; true when it was carried out. Throws
  // RemoteCallError-carrying DbError on a failed call.
  virtual bool proc_data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) = 0;
  // Runs a signed query. Throws DbError on a failed call.
  virtual ResultSet Qry_Data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) = 0;
};

// Creates the remote object for a server address; throws DbError when the
// tier cannot be reached.
using RemoteObjectFactory = std::function<std::unique_ptr<RemoteObject>(const std::string& serverAddress)>;

}  // namespace tq
