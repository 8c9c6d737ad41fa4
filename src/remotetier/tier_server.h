#pragma once
// The tier's http server: the routes of the wire format, one log line per
// request on stderr, and a stop that lets the requests in flight finish.
#include <memory>
#include <string>

#include "remotetier/tier_service.h"

namespace httplib {
class Server;
}

namespace tq::tier {

struct ServerSettings {
  std::string host;
  int port = 0;            // 0: any free port
  std::string tlsCert;     // both set: https
  std::string tlsKey;
  int threads = 8;
};

class TierServer {
 public:
  // Throws std::runtime_error when the certificate cannot be loaded or the
  // address cannot be bound.
  TierServer(TierService& service, const ServerSettings& settings);
  ~TierServer();
  TierServer(const TierServer&) = delete;
  TierServer& operator=(const TierServer&) = delete;

  // The address clients write in connect.TXT, with the port bound.
  const std::string& Address() const { return address_; }
  // Serves until Stop(); then waits for the requests in flight.
  void Serve();
  // May be called from another thread.
  void Stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string address_;
};

}  // namespace tq::tier
