#include "remotetier/tier_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "data/remote_wire.h"

namespace tq::tier {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kJsonType = "application/json; charset=utf-8";
// A connection serves this many requests, then makes room for the clients
// that wait for a thread.
constexpr size_t kRequestsPerConnection = 100;
// An idle connection is closed after this long, which is also how long a
// stop may wait for it. Clients close theirs after 1 s of idling.
constexpr time_t kKeepAliveSeconds = 2;
// httplib refuses larger bodies unread; the tier's own limit lies below.
constexpr size_t kBodyLimit = wire::kMaxRequestBytes * 4;

std::string LocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long millis =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  char withMillis[48];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03ld", text, millis);
  return withMillis;
}

// One line per request: time, client address, operation, http status,
// outcome, duration. The line never holds a statement or the key.
void LogRequest(const httplib::Request& request, int status, const std::string& outcome, Clock::time_point start) {
  const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::fprintf(stderr, "%s %s:%d %s %s %d %s %lldms\n", LocalTime().c_str(), request.remote_addr.c_str(),
               request.remote_port, request.method.c_str(), request.path.c_str(), status, outcome.c_str(), millis);
  std::fflush(stderr);
}

// A route: any prefix before the operation's path, so that a proxy may
// keep its own path in front.
std::string Route(std::string_view path) { return "(.*)" + std::string(path); }

}  // namespace

TierServer::TierServer(TierService& service, const ServerSettings& settings) {
  const bool secure = !settings.tlsCert.empty();
  if (secure) {
    server_ = std::make_unique<httplib::SSLServer>(settings.tlsCert.c_str(), settings.tlsKey.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("證書或私鑰無法載入：" + settings.tlsCert);

  const int threads = settings.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(kRequestsPerConnection);
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_payload_max_length(kBodyLimit);

  using Operation = TierReply (TierService::*)(std::string_view);
  const auto serve = [&service](Operation operation) {
    return [&service, operation](const httplib::Request& request, httplib::Response& response) {
      const Clock::time_point start = Clock::now();
      const TierReply reply = (service.*operation)(request.body);
      response.status = reply.status;
      response.set_content(reply.body, kJsonType);
      LogRequest(request, reply.status, reply.outcome, start);
    };
  };
  server_->Post(Route(wire::kProcDataPath), serve(&TierService::ProcData));
  server_->Post(Route(wire::kQryDataPath), serve(&TierService::QryData));
  server_->Post(Route(wire::kLeaseAcquirePath), serve(&TierService::AcquireLease));
  server_->Post(Route(wire::kLeaseReleasePath), serve(&TierService::ReleaseLease));
  server_->Post(Route(wire::kReadPath), serve(&TierService::Read));
  server_->Post(Route(wire::kRunClassPath), serve(&TierService::RunClass));
  server_->Post(Route(wire::kRunClassesPath), serve(&TierService::RunClasses));
  // The health check touches neither the signing check nor the database.
  server_->Get(Route(wire::kHealthPath), [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("{\"status\":\"ok\"}", kJsonType);
    LogRequest(request, 200, "health", Clock::now());
  });
  // What no route answers (an unknown path, a body over httplib's limit).
  server_->set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!response.body.empty()) return;
    const std::string what = response.status == 413 ? "要求過大，遠端服務不予執行" : "遠端服務沒有這項功能";
    response.set_content(wire::FailureBody({response.status == 413 ? wire::kRequestTooLarge : wire::kMalformedRequest,
                                            what}),
                         kJsonType);
    LogRequest(request, response.status, "refused", Clock::now());
  });

  int port = settings.port;
  if (port == 0) {
    port = server_->bind_to_any_port(settings.host);
    if (port < 0) throw std::runtime_error("無法在 " + settings.host + " 上取得連接埠");
  } else if (!server_->bind_to_port(settings.host, port)) {
    throw std::runtime_error("無法在 " + settings.host + ":" + std::to_string(port) + " 上等候連線");
  }
  const bool ipv6 = settings.host.find(':') != std::string::npos;
  address_ = std::string(secure ? "https" : "http") + "://" + (ipv6 ? "[" + settings.host + "]" : settings.host) +
             ":" + std::to_string(port);
}

TierServer::~TierServer() = default;

void TierServer::Serve() { server_->listen_after_bind(); }

void TierServer::Stop() { server_->stop(); }

}  // namespace tq::tier
