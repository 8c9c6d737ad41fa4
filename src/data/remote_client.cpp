#include "data/remote_client.h"

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "data/connection_string.h"
#include "data/http_status.h"
#include "data/remote_wire.h"
#include "data/wire_json.h"
#include "data/tier_reach.h"
#include "common/text_helpers.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;

// The tier closes a connection that has been idle for 2 s; one idle longer
// than this is closed here first, so that a statement is never sent on a
// connection the tier is closing at that moment.
constexpr auto kIdleReuseLimit = std::chrono::seconds(1);
constexpr auto kWriteTimeout = std::chrono::seconds(10);
// httplib's own wait for each read lies this far beyond the reply's
// deadline, so that only the deadline ends a call that waits too long.
constexpr auto kReadWaitBeyondDeadline = std::chrono::seconds(10);
constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kDeadlineHeader = "X-Tq-Deadline";

// http[s]://[user:password@]host[:port][/path]: what httplib connects to,
// the path the operations' paths go below, and the user of a proxy's basic
// authentication.
struct TierAddress {
  std::string schemeHostPort;
  std::string basePath;
  std::optional<std::string> user;
  std::string password;
};

std::optional<TierAddress> ParseTierAddress(const std::string& address) {
  const size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  const std::string scheme = AsciiLower(address.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const size_t hostStart = schemeEnd + 3;
  const size_t pathStart = address.find('/', hostStart);
  std::string hostPort = address.substr(hostStart, pathStart - hostStart);
  TierAddress parsed;
  const size_t at = hostPort.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = hostPort.substr(0, at);
    const size_t colon = userInfo.find(':');
    parsed.user = userInfo.substr(0, colon);
    parsed.password = colon == std::string::npos ? std::string() : userInfo.substr(colon + 1);
    hostPort = hostPort.substr(at + 1);
  }
  if (hostPort.empty()) return std::nullopt;
  parsed.schemeHostPort = scheme + "://" + hostPort;
  parsed.basePath = pathStart == std::string::npos ? std::string() : address.substr(pathStart);
  while (!parsed.basePath.empty() && parsed.basePath.back() == '/') parsed.basePath.pop_back();
  return parsed;
}

bool NothingWasSent(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::BindIPAddress:
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
      return true;
    default:
      return false;
  }
}

// The end of the wait for one reply. httplib 0.11.4 reports a read that
// timed out and a connection the tier broke off alike (Error::Read), so the
// wait has an end of its own: a call whose reply has not come by then is
// stopped, and the deadline's having passed is what tells the time-out
// from a broken connection.
class ReplyDeadline {
 public:
  explicit ReplyDeadline(std::function<void()> stopCall)
      : stopCall_(std::move(stopCall)), watcher_([this] { Watch(); }) {}
  ~ReplyDeadline() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_one();
    watcher_.join();
  }
  ReplyDeadline(const ReplyDeadline&) = delete;
  ReplyDeadline& operator=(const ReplyDeadline&) = delete;

  // The wait of the call about to be made.
  void Arm(std::chrono::milliseconds wait) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      deadline_ = Clock::now() + wait;
      armed_ = true;
      passed_ = false;
    }
    changed_.notify_one();
  }
  // The call has ended: true when its deadline passed and it was stopped.
  bool Disarm() {
    const std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    return passed_;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (!armed_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                 Clock::now() >= deadline_) {
        armed_ = false;
        passed_ = true;
        stopCall_();
      }
    }
  }

  std::function<void()> stopCall_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point deadline_{};
  bool armed_ = false;
  bool passed_ = false;
  bool quit_ = false;
  std::thread watcher_;
};

// The http status and the body of the tier's reply to one request.
struct HttpReply {
  int status = 0;
  std::string body;
};

// One connection to the tier, kept open between operations.
class TierTransport {
 public:
  explicit TierTransport(RemoteClientSettings settings) : settings_(std::move(settings)) {}

  // Makes the connection ready for a request to the tier at the address:
  // an open connection that has not been idle too long is used as it is;
  // otherwise the request opens a new one. No request of its own goes
  // first (a round trip over a branch's link): a tier that cannot be
  // reached fails the request itself, before anything is sent.
  void Prepare(const std::string& address) {
    if (!client_ || address != address_) Configure(address);
    if (client_->is_socket_open() && Clock::now() - lastUse_ <= kIdleReuseLimit) return;
    client_->stop();
  }

  // The tier's answer to GET /health on a new connection; a tier that
  // cannot be reached is told with what to do.
  std::string Health(const std::string& address) {
    Prepare(address);
    client_->stop();
    deadline_.Arm(settings_.replyTimeout);
    const httplib::Result health = client_->Get(basePath_ + std::string(wire::kHealthPath));
    deadline_.Disarm();
    lastUse_ = Clock::now();
    if (!health) {
      throw RemoteTierUnreachable(wire::kTierUnreachable,
                                  FailedTierReachText({.shownAddress = shown_,
                                                       .schemeHostPort = schemeHostPort_,
                                                       .healthPath = basePath_ + std::string(wire::kHealthPath),
                                                       .caFile = settings_.caFile,
                                                       .error = health.error(),
                                                       .verifyResult = client_->get_openssl_verify_result(),
                                                       .connectTimeout = settings_.connectTimeout}),
                                  std::string());
    }
    // Something answered, but not the tier's health: a path it does not
    // serve (most often a proxy's), or a tier without its database.
    if (health->status == http::kNotFound) {
      throw RemoteTierUnreachable(wire::kTierUnreachable,
                                  "遠端服務沒有 " + shown_ + std::string(wire::kHealthPath) +
                                      " 這個路徑（HTTP 404）；請檢查 connect.TXT 中位址的路徑，或代理伺服器轉送的路徑",
                                  std::string());
    }
    if (health->status != http::kOk) {
      throw RemoteTierUnreachable(wire::kTierUnreachable,
                                  "遠端服務沒有回應（HTTP " + std::to_string(health->status) + "）：" + shown_,
                                  std::string());
    }
    return health->body;
  }

  // The tier's reply to one request. `shownText` is the signed text, for
  // the error's statement.
  HttpReply Post(std::string_view path, const std::string& body, const std::string& shownText) {
    const bool newConnection = !client_->is_socket_open();
    deadline_.Arm(settings_.replyTimeout);
    // The moment this client stops waiting for the reply: a tier that
    // could only begin on the request later runs none of it.
    const auto stopsWaiting = std::chrono::system_clock::now() + settings_.replyTimeout;
    const httplib::Headers headers = {
        {std::string(kDeadlineHeader),
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(stopsWaiting.time_since_epoch()).count())}};
    httplib::Result result = client_->Post(basePath_ + std::string(path), headers, body, kJsonType);
    const bool deadlinePassed = deadline_.Disarm();
    lastUse_ = Clock::now();
    if (result) return {result->status, result->body};

    const httplib::Error error = result.error();
    const FailedTierReach reach{.shownAddress = shown_,
                                .schemeHostPort = schemeHostPort_,
                                .healthPath = basePath_ + std::string(wire::kHealthPath),
                                .caFile = settings_.caFile,
                                .error = error,
                                .verifyResult = client_->get_openssl_verify_result(),
                                .connectTimeout = settings_.connectTimeout};
    // Over http to a tier that speaks https the request is sent but never
    // understood: nothing was carried out, as when nothing was sent. The
    // tier drops such a connection while the request is still being
    // written or once it waits for the reply.
    const bool brokeOff = error == httplib::Error::Read || error == httplib::Error::Write;
    if (NothingWasSent(error) || (newConnection && brokeOff && TierSpeaksHttps(reach))) {
      throw RemoteTierUnreachable(wire::kTierUnreachable, FailedTierReachText(reach), shownText);
    }
    if (deadlinePassed) {
      throw DbError(kRemoteTimeoutNumber,
                    "遠端服務在 " + std::to_string(settings_.replyTimeout.count() / 1000) + " 秒內沒有回應：" + shown_,
                    shownText, DbFailureKind::TimeOut);
    }
    throw DbError(wire::kCallBroken, "與遠端服務的連線中斷：" + shown_ + "（" + httplib::to_string(error) + "）",
                  shownText, DbFailureKind::ConnectionLost);
  }

  // Whether the tier at the address answers its health check: a path it
  // lacks is then an operation of a later version, not a wrong address.
  bool AnswersHealth() {
    try {
      Health(address_);
      return true;
    } catch (const DbError&) {
      return false;
    }
  }

  // The address as errors show it: a password in it reads ***.
  const std::string& Address() const { return shown_; }

 private:
  void Configure(const std::string& address) {
    client_.reset();
    const std::string shown = MaskPassword(address);
    const std::optional<TierAddress> parsed = ParseTierAddress(address);
    if (!parsed) throw RemoteTierUnreachable(wire::kTierUnreachable, "遠端服務位址不正確：" + shown, std::string());
    auto client = std::make_unique<httplib::Client>(parsed->schemeHostPort);
    if (!client->is_valid()) {
      throw RemoteTierUnreachable(wire::kTierUnreachable, "遠端服務位址不正確：" + shown, std::string());
    }
    if (parsed->user) client->set_basic_auth(*parsed->user, parsed->password);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_connection_timeout(settings_.connectTimeout);
    client->set_read_timeout(settings_.replyTimeout + kReadWaitBeyondDeadline);
    client->set_write_timeout(kWriteTimeout);
    client->enable_server_certificate_verification(true);
    std::error_code missing;
    if (!settings_.caFile.empty() && std::filesystem::is_regular_file(settings_.caFile, missing)) {
      client->set_ca_cert_path(settings_.caFile);
    }
    address_ = address;
    shown_ = shown;
    schemeHostPort_ = parsed->schemeHostPort;
    basePath_ = parsed->basePath;
    client_ = std::move(client);
  }

  RemoteClientSettings settings_;
  std::string address_;
  std::string shown_;
  std::string schemeHostPort_;
  std::string basePath_;
  std::unique_ptr<httplib::Client> client_;
  Clock::time_point lastUse_{};
  // Last, so that it stops watching before the client goes.
  ReplyDeadline deadline_{[this] { client_->stop(); }};
};

// What the tier said when it did not take a request on, as the clerk reads it.
std::string TierBusyText(const std::optional<wire::Failure>& failure) {
  const std::string said = failure ? failure->description : std::string();
  return "遠端服務暫時無法處理要求，未執行（HTTP 503" + (said.empty() ? std::string() : "：" + said) + "）";
}

[[noreturn]] void RaiseMalformed(const std::string& fault, int httpStatus, const std::string& signedText,
                                 const std::string& address) {
  throw wire::ClerkErrorOf({wire::kMalformedReply, "遠端服務的回覆格式不正確：" + address + "（" + fault + "）"},
                           httpStatus, signedText);
}

// The failure a body of the tier's carries, if it is the tier's at all.
std::optional<wire::Failure> FailureInBody(const std::string& body) {
  try {
    return wire::FailureIn(wire::ParseObject(body));
  } catch (const wire::WireFault&) {
    return std::nullopt;
  }
}

// The tier's reply read by its format. A failure it names is raised with
// its number, description and kind; a reply that does not follow the
// format (a status of failure without the error too) is the tier's fault,
// told with the statement that was sent.
template <typename Read>
auto ReadReply(Read&& read, const HttpReply& httpReply, const std::string& signedText, const std::string& address) {
  decltype(read(httpReply.body)) reply;
  try {
    reply = read(httpReply.body);
  } catch (const wire::WireFault& fault) {
    RaiseMalformed(fault.what(), httpReply.status, signedText, address);
  }
  if (const std::optional<wire::Failure>& failure = reply.failure) {
    throw wire::ClerkErrorOf(*failure, httpReply.status, signedText);
  }
  if (!http::Succeeded(httpReply.status)) {
    RaiseMalformed("HTTP " + std::to_string(httpReply.status) + " without an error", httpReply.status, signedText,
                   address);
  }
  return reply;
}

class HttpRemoteObject : public RemoteObject {
 public:
  explicit HttpRemoteObject(std::shared_ptr<TierTransport> transport) : transport_(std::move(transport)) {}

  bool proc_data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) override {
    const HttpReply reply = Call(wire::kProcDataPath, {signedStatement, connectionKey, lease_});
    return ReadReply(wire::ReadExecutionReply, reply, signedStatement, transport_->Address()).carriedOut;
  }

  ResultSet Qry_Data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) override {
    const HttpReply reply = Call(wire::kQryDataPath, {signedStatement, connectionKey, lease_});
    return ResultSet(ReadReply(wire::ReadQueryReply, reply, signedStatement, transport_->Address()).rows);
  }

  void CarryRunLease(const std::optional<HeldRunLease>& lease) override { lease_ = lease; }

  std::string Call(std::string_view path, const std::string& body, const std::string& shownBody) override {
    HttpReply reply = transport_->Post(path, body, shownBody);
    if (http::Succeeded(reply.status)) return std::move(reply.body);
    const std::optional<wire::Failure> failure = FailureInBody(reply.body);
    if (reply.status == http::kNotFound) {
      // A tier says it has no such path, and its health check cannot be
      // reached either: the address's path is wrong (or a proxy forwards
      // to another), not the tier's version.
      if (failure && failure->number == wire::kMalformedRequest && !transport_->AnswersHealth()) {
        throw DbError(wire::kMalformedRequest,
                      "遠端服務沒有 " + transport_->Address() + std::string(path) +
                          " 這個路徑：請檢查 connect.TXT 中位址的路徑，或代理伺服器轉送的路徑",
                      shownBody, DbFailureKind::Refused);
      }
      // A tier of an earlier version knows no such path.
      throw DbError(kTierTooOldNumber,
                    std::string(kTierTooOldText) + "（" + transport_->Address() + " 沒有 " + std::string(path) +
                        " 這項功能）",
                    shownBody, DbFailureKind::Refused);
    }
    // The tier's own 503: it could not take the request on (its database is
    // out of reach, or the request waited past the client's wait), and ran
    // none of it. Asked again, it may run it.
    if (reply.status == http::kUnavailable && failure) {
      throw RemoteTierBusy(wire::kTierUnreachable, TierBusyText(failure), shownBody);
    }
    if (failure) throw wire::ClerkErrorOf(*failure, reply.status, shownBody);
    // A proxy or balancer in front of the tier that could not reach it
    // answers a page of its own: the request may or may not have reached
    // the tier, as when the link drops, and is asked again as such.
    const bool gatewayFailed =
        reply.status == http::kBadGateway || reply.status == http::kUnavailable || reply.status == http::kGatewayTimeout;
    if (gatewayFailed) {
      throw DbError(wire::kCallBroken,
                    "與遠端服務的連線中斷：" + transport_->Address() + "（HTTP " + std::to_string(reply.status) + "）",
                    shownBody, DbFailureKind::ConnectionLost);
    }
    RaiseMalformed("HTTP " + std::to_string(reply.status) + " without an error", reply.status, shownBody,
                   transport_->Address());
  }

  RunLease AcquireRunLease(const std::string& signedClaim, const std::optional<std::string>& connectionKey) override {
    const HttpReply reply = Call(wire::kLeaseAcquirePath, {signedClaim, connectionKey, std::nullopt});
    return ReadReply(wire::ReadLeaseReply, reply, signedClaim, transport_->Address()).lease;
  }

  void ReleaseRunLease(const std::string& signedLeaseId, const std::optional<std::string>& connectionKey) override {
    const HttpReply reply = Call(wire::kLeaseReleasePath, {signedLeaseId, connectionKey, std::nullopt});
    ReadReply(wire::ReadReleaseReply, reply, signedLeaseId, transport_->Address());
  }

 private:
  HttpReply Call(std::string_view path, const wire::SignedRequest& request) {
    return transport_->Post(path, wire::RequestBody(request), request.signedText);
  }

  std::shared_ptr<TierTransport> transport_;
  std::optional<HeldRunLease> lease_;
};

}  // namespace

std::string TierCaFile(const std::string& appFolder) {
  return (std::filesystem::path(appFolder) / "tier-ca.pem").lexically_normal().string();
}

std::string TierHealthReply(const std::string& address, const RemoteClientSettings& settings) {
  TierTransport transport(settings);
  return transport.Health(address);
}

RemoteObjectFactory HttpRemoteObjectFactory(const RemoteClientSettings& settings) {
  auto transport = std::make_shared<TierTransport>(settings);
  return [transport](const std::string& address) -> std::unique_ptr<RemoteObject> {
    transport->Prepare(address);
    return std::make_unique<HttpRemoteObject>(transport);
  };
}

}  // namespace tq
