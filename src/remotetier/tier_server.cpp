/*
 * Ties the tier's operations to paths on an HttpFront and owns that front. A POST body passes
 * through its route into one TierService method, whose TierReply is copied into an HttpReply; the
 * health route asks the database probe instead. The routes keep a reference to the service and the
 * bare probe pointer, so both must outlive the server.
 */
#include "remotetier/tier_server.h"

#include <nlohmann/json.hpp>

#include "common/program_version.h"
#include "data/remote_wire.h"
#include "remotetier/database_probe.h"
#include "remotetier/http_front.h"

namespace tq::tier {
namespace {

// The routes of the wire format, each at its exact path: a proxy that puts
// a path of its own in front strips it before it forwards.
// A balancer sends no clerk to a tier that cannot reach its database.
HttpReply HealthReply(const DatabaseProbe* probe) {
  // Both bodies are built at the first call and kept; the language lets one thread build a static
  // while others wait for it.
  static const std::string healthy = wire::HealthBody(ProgramVersion());
  // Made from the healthy body, so that the two differ in their status field alone.
  static const std::string unreachable = [] {
    nlohmann::json body = nlohmann::json::parse(healthy);
    body["status"] = "database_unreachable";
    return body.dump();
  }();
  if (probe == nullptr || probe->Reachable()) return {200, healthy, "health"};
  return {503, unreachable, "health: database unreachable"};
}

std::vector<HttpRoute> TierRoutes(TierService& service, const DatabaseProbe* probe) {
  using Operation = TierReply (TierService::*)(std::string_view);
  // ProcData answers its failures in the execution shape, so its route alone passes true here; a
  // route's failure body has to match the shape its operation replies in.
  const auto post = [&service](std::string_view path, Operation operation, bool statement) {
    return HttpRoute{
        .method = "POST",
        .path = std::string(path),
        .work =
            [&service, operation](std::string_view body) {
              // The member pointer was copied into the lambda, because post's own parameter is
              // gone by the time a request arrives.
              const TierReply reply = (service.*operation)(body);
              return HttpReply{reply.status, reply.body, reply.outcome};
            },
        .failureBody = statement ? wire::ExecutionFailureBody : wire::FailureBody,
        .atOnce = false};
  };
  // The statement and lease paths are registered even when raw statements are off: ServeRaw then
  // refuses them with a failure that tells the client why.
  return {
      post(wire::kProcDataPath, &TierService::ProcData, true),
      post(wire::kQryDataPath, &TierService::QryData, false),
      post(wire::kLeaseAcquirePath, &TierService::AcquireLease, false),
      post(wire::kLeaseReleasePath, &TierService::ReleaseLease, false),
      post(wire::kReadPath, &TierService::Read, false),
      post(wire::kRunClassPath, &TierService::RunClass, false),
      post(wire::kRunClassesPath, &TierService::RunClasses, false),
      post(wire::kRunStoppedPath, &TierService::RunStopped, false),
      // The health check touches neither the signing check nor the database:
      // the probe has looked at the database in the last seconds.
      HttpRoute{.method = "GET",
                .path = std::string(wire::kHealthPath),
                .work = [probe](std::string_view) { return HealthReply(probe); },
                .failureBody = wire::FailureBody,
                .atOnce = true},
  };
}

}  // namespace

// A front that cannot be made throws out of the constructor, so a TierServer that exists has its
// front, and the methods below use it without a test.
TierServer::TierServer(TierService& service, const ServerSettings& settings)
    : front_(std::make_unique<HttpFront>(FrontSettings{.host = settings.host,
                                                       .port = settings.port,
                                                       .tlsCert = settings.tlsCert,
                                                       .tlsKey = settings.tlsKey,
                                                       .workers = settings.threads,
                                                       .queueWait = settings.queueWait,
                                                       .requestMemoryBytes = settings.requestMemoryBytes,
                                                       .connectionsPerAddress =
                                                           static_cast<size_t>(settings.connectionsPerAddress)},
                                         TierRoutes(service, settings.probe))) {
  const bool ipv6 = settings.host.find(':') != std::string::npos;
  address_ = std::string(front_->Secure() ? "https" : "http") + "://" +
             (ipv6 ? "[" + settings.host + "]" : settings.host) + ":" + std::to_string(front_->Port());
}

// Defined here, where HttpFront is a complete type; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
TierServer::~TierServer() = default;

void TierServer::Serve() { front_->Serve(); }

void TierServer::Stop() { front_->Stop(); }

bool TierServer::WaitUntilServed(std::chrono::milliseconds limit) { return front_->WaitUntilServed(limit); }

}  // namespace tq::tier
