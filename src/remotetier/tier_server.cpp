/*
 * Joins the TierService to the http front. The constructor builds the routes, each calling one
 * method of the service, hands them with the settings to HttpFront, and then writes the address
 * from what the front reports; Serve, Stop and WaitUntilServed pass straight on to it. The routes
 * hold the service by reference, so it has to outlive the server.
 */
#include "remotetier/tier_server.h"

#include "data/remote_wire.h"
#include "remotetier/http_front.h"

namespace tq::tier {
namespace {

// The routes of the wire format, each at its exact path: a proxy that puts
// a path of its own in front strips it before it forwards.
std::vector<HttpRoute> TierRoutes(TierService& service) {
  using Operation = TierReply (TierService::*)(std::string_view);
  // The operation is copied into the work function because the parameter ends with this call,
  // while the route is used for as long as the server runs. The flag chooses the form of a
  // failure's body; only ProcData has the one for executions.
  const auto post = [&service](std::string_view path, Operation operation, bool statement) {
    return HttpRoute{
        .method = "POST",
        .path = std::string(path),
        .work =
            [&service, operation](std::string_view body) {
              const TierReply reply = (service.*operation)(body);
              return HttpReply{reply.status, reply.body, reply.outcome};
            },
        .failureBody = statement ? wire::ExecutionFailureBody : wire::FailureBody,
        .atOnce = false};
  };
  return {
      post(wire::kProcDataPath, &TierService::ProcData, true),
      post(wire::kQryDataPath, &TierService::QryData, false),
      post(wire::kLeaseAcquirePath, &TierService::AcquireLease, false),
      post(wire::kLeaseReleasePath, &TierService::ReleaseLease, false),
      // The health check touches neither the signing check nor the database.
      HttpRoute{.method = "GET",
                .path = std::string(wire::kHealthPath),
                .work = [](std::string_view) { return HttpReply{200, "{\"status\":\"ok\"}", "health"}; },
                .failureBody = wire::FailureBody,
                .atOnce = true},
  };
}

}  // namespace

TierServer::TierServer(TierService& service, const ServerSettings& settings)
    : front_(std::make_unique<HttpFront>(FrontSettings{.host = settings.host,
                                                       .port = settings.port,
                                                       .tlsCert = settings.tlsCert,
                                                       .tlsKey = settings.tlsKey,
                                                       .workers = settings.threads},
                                         TierRoutes(service))) {
  const bool ipv6 = settings.host.find(':') != std::string::npos;
  address_ = std::string(front_->Secure() ? "https" : "http") + "://" +
             (ipv6 ? "[" + settings.host + "]" : settings.host) + ":" + std::to_string(front_->Port());
}

// Defaulted here and not in the header, where HttpFront is only declared: the unique_ptr needs the
// complete type to delete it.
TierServer::~TierServer() = default;

void TierServer::Serve() { front_->Serve(); }

void TierServer::Stop() { front_->Stop(); }

bool TierServer::WaitUntilServed(std::chrono::milliseconds limit) { return front_->WaitUntilServed(limit); }

}  // namespace tq::tier
