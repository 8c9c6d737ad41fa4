#pragma once
// The tier's http server: the routes of the wire format on the tier's own
// http front, one log line per request on stderr, and a stop that lets the
// requests in flight finish.
#include <chrono>
#include <memory>
#include <string>

#include "remotetier/tier_service.h"

namespace tq::tier {

class HttpFront;
class DatabaseProbe;

struct ServerSettings {
  std::string host;
  int port = 0;            // 0: any free port
  std::string tlsCert;     // both set: https
  std::string tlsKey;
  int threads = 16;
  std::chrono::milliseconds queueWait{60000};  // a request queued longer is not run
  size_t requestMemoryBytes = 64u << 20;       // request bytes held, all connections together
  int connectionsPerAddress = 128;
  // Tells the health check whether the database answers; none: it always does.
  const DatabaseProbe* probe = nullptr;
};

class TierServer {
 public:
  // Throws std::runtime_error when the certificate cannot be loaded or the
  // address cannot be bound (another program listens on it).
  TierServer(TierService& service, const ServerSettings& settings);
  ~TierServer();
  TierServer(const TierServer&) = delete;
  TierServer& operator=(const TierServer&) = delete;

  // The address clients write in connect.TXT, with the port bound.
  const std::string& Address() const { return address_; }
  // Serves until Stop(); then waits for the requests in flight.
  void Serve();
  // May be called from another thread: takes in nothing new.
  void Stop();
  // True once every request in flight has been answered, within `limit`.
  bool WaitUntilServed(std::chrono::milliseconds limit);

 private:
  std::unique_ptr<HttpFront> front_;
  std::string address_;
};

}  // namespace tq::tier
