#include "remotetier/http_front.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "remotetier/http_request.h"
#include "remotetier/request_log.h"

namespace tq::tier {
namespace {

using namespace std::chrono_literals;

// A new connection, or one between requests, that sends nothing for this
// long is closed. Clients close theirs after 1 s of idling.
constexpr auto kIdleLimit = 2s;
// A request (and a TLS handshake) must arrive whole within this long of its
// first byte.
constexpr auto kRequestLimit = 5s;
// A reply the client stops taking is given up after this long.
constexpr auto kReplyStallLimit = 10s;
// A connection serves this many requests, then makes room for others.
constexpr size_t kRequestsPerConnection = 100;
// Requests that may wait for a worker; more are answered "busy" at once.
constexpr size_t kWaitingLimit = 256;
// New connections taken in one turn of the reading thread.
constexpr int kAcceptsPerTurn = 64;
// Threads for TLS handshakes, apart from the reading thread: a handshake
// costs far more processor time than a request's reading.
constexpr size_t kHandshakeThreads = 4;
constexpr const char* kJsonType = "application/json; charset=utf-8";
// TLS 1.2 offers only suites whose keys are agreed afresh for each session
// (ECDHE) and that encrypt and authenticate together (GCM, ChaCha20);
// a recorded session cannot be read later with the tier's key. TLS 1.3
// suites are all such.
constexpr const char* kTls12Suites = "ECDHE+AESGCM:ECDHE+CHACHA20";

const wire::Failure kNoSuchOperation{wire::kMalformedRequest, "遠端服務沒有這項功能", DbFailureKind::Refused};
const wire::Failure kBusy{wire::kTierFault, "遠端服務忙碌，指令未執行，請稍後再試", DbFailureKind::Busy};
// A request that waited for a worker past the time its client waits for
// the reply: never run, so that no work is done that no one will hear of.
const wire::Failure kWaitedTooLong{wire::kTierFault, "遠端服務忙碌，要求等候過久，指令未執行，請稍後再試",
                                   DbFailureKind::Busy};
// A tier that stops is gone for the classes still to come.
const wire::Failure kStopping{wire::kTierFault, "遠端服務正在停止，指令未執行", DbFailureKind::ConnectionLost};
const wire::Failure kTooLarge{wire::kRequestTooLarge,
                              "要求超過 " + std::to_string(wire::kMaxRequestBytes) + " 位元組，遠端服務不予執行",
                              DbFailureKind::Refused};

const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string ReplyBytes(int status, const std::string& body, bool close) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
  bytes += std::string("Content-Type: ") + kJsonType + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  bytes += "\r\n";
  bytes += body;
  return bytes;
}

std::string Refused(long number) { return "refused " + std::to_string(number); }

// The address alone, and the address with its port.
struct ClientAddress {
  std::string host;
  std::string withPort;
};

ClientAddress ClientOf(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (address.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in4.sin_addr, host, sizeof host);
    port = ntohs(in4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
    port = ntohs(in6.sin6_port);
  }
  return {host, std::string(host) + ":" + std::to_string(port)};
}

// The address given, bound and listening with the system's backlog. A port
// another program (another tier) listens on is an error: never shared.
Descriptor Listen(const std::string& host, int port, int& boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string where = host + ":" + std::to_string(port);
  if (const int failed = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); failed != 0) {
    throw std::runtime_error("無法在 " + where + " 上等候連線：" + gai_strerror(failed));
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  Descriptor fd(socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol));
  if (!fd.Open()) throw std::runtime_error("無法在 " + where + " 上等候連線：" + std::strerror(errno));
  // Lets a restarted tier take its port while old connections linger; on
  // Linux it never lets two sockets listen on one port.
  const int yes = 1;
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0 || listen(fd.Get(), SOMAXCONN) != 0) {
    const int error = errno;
    if (error == EADDRINUSE) {
      throw std::runtime_error("無法在 " + where + " 上等候連線：這個位址已有其他程式（也許是另一個遠端服務）在使用");
    }
    throw std::runtime_error("無法在 " + where + " 上等候連線：" + std::strerror(error));
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &length);
  boundPort = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port)
                                          : ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
  return fd;
}

std::unique_ptr<SSL_CTX, TlsContextEnd> TlsContext(const std::string& cert, const std::string& key) {
  std::unique_ptr<SSL_CTX, TlsContextEnd> context(SSL_CTX_new(TLS_server_method()));
  if (!context) throw std::runtime_error("TLS 無法初始化");
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(context.get(),
                      SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Idle connections keep no buffers; a reply may go out in pieces.
  SSL_CTX_set_mode(context.get(),
                   SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  if (SSL_CTX_set_cipher_list(context.get(), kTls12Suites) != 1) {
    ERR_clear_error();
    throw std::runtime_error("TLS 無法初始化：無可用的加密套件");
  }
  if (SSL_CTX_use_certificate_chain_file(context.get(), cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    ERR_clear_error();
    throw std::runtime_error("證書或私鑰無法載入：" + cert);
  }
  return context;
}

// How many client connections may be open: the process's file limit, raised
// as far as it may go up to what the front needs, less room for the
// database connections (a SQLite one holds three files), files and the log.
size_t PeerLimit(int workers) {
  constexpr long long kMostPeers = 4096;
  const long long forDatabase = 64 + 4LL * workers;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t wanted = static_cast<rlim_t>(kMostPeers + forDatabase);
  if (files.rlim_cur < wanted) {
    files.rlim_cur = std::min(wanted, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  return static_cast<size_t>(std::clamp(static_cast<long long>(files.rlim_cur) - forDatabase, 16LL, kMostPeers));
}

// The latest moment a queued request may still be run: the tier's own
// bound, or sooner when its client said it stops waiting sooner.
Clock::time_point NotAfter(Clock::time_point start, std::optional<long long> deadlineMillis,
                           std::chrono::milliseconds queueWait) {
  Clock::time_point notAfter = start + queueWait;
  if (deadlineMillis) {
    const long long nowMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // Far past or far ahead of this clock: bounded before it is added.
    const long long left = std::clamp(*deadlineMillis - std::min(nowMillis, *deadlineMillis), 0LL, 24LL * 3600 * 1000);
    notAfter = std::min(notAfter, Clock::now() + std::chrono::milliseconds(left));
  }
  return notAfter;
}

}  // namespace

void TlsContextEnd::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

HttpFront::HttpFront(FrontSettings settings, std::vector<HttpRoute> routes)
    : routes_(std::move(routes)), settings_(std::move(settings)), budget_(settings_.requestMemoryBytes) {
  settings_.workers = std::max(1, settings_.workers);
  if (!settings_.tlsCert.empty()) tls_ = TlsContext(settings_.tlsCert, settings_.tlsKey);
  listener_ = Listen(settings_.host, settings_.port, port_);
}

HttpFront::~HttpFront() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  jobsReady_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void HttpFront::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.Signal();
}

bool HttpFront::WaitUntilServed(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return served_.wait_for(lock, limit, [this] { return done_; });
}

void HttpFront::Work() {
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobsReady_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job.emplace(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    HttpReply reply;
    try {
      if (Clock::now() > job->notAfter) {
        reply = {503, job->route->failureBody(kWaitedTooLong), Refused(kWaitedTooLong.number) + " waited too long"};
      } else {
        reply = job->route->work(job->body);
      }
    } catch (const std::exception&) {
      reply = {500, job->route->failureBody({wire::kTierFault, "遠端服務內部錯誤"}), "fault"};
    }
    LogRequest(job->client, job->method, job->path, reply.status, reply.outcome, job->start);
    Finished finished{job->peer, ReplyBytes(reply.status, reply.body, job->close), job->close};
    job.reset();  // the body's room is free before the reply goes out
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back(std::move(finished));
    }
    wake_.Signal();
  }
}

void HttpFront::Serve() {
  // However the loop ends, the connections close and the workers stop.
  struct Ending {
    HttpFront& front;
    ~Ending() { front.EndServing(); }
  } ending{*this};
  for (int i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { Work(); });
  if (tls_) {
    for (size_t i = 0; i < kHandshakeThreads; ++i) handshakes_.push_back(std::make_unique<TlsHandshakes>(wake_));
  }
  peerLimit_ = PeerLimit(settings_.workers);
  while (Turn()) {
  }
}

void HttpFront::EndServing() {
  handshakes_.clear();
  peers_.clear();
  perAddress_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    done_ = true;
    jobs_.clear();
  }
  served_.notify_all();
  jobsReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool HttpFront::Turn() {
  TakeFinished();
  TakeHandshakes();
  bool stopNow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopNow = stopping_ && !stopTaken_;
  }
  if (stopNow) StopTaking();
  if (stopTaken_) {
    const bool inFlight = std::any_of(peers_.begin(), peers_.end(), [](const auto& entry) {
      return entry.second.phase == Phase::Waiting || entry.second.phase == Phase::Writing;
    });
    if (!inFlight) return false;
  }

  std::vector<pollfd> polled;
  std::vector<unsigned long long> polledPeers;
  polled.push_back({wake_.Fd(), POLLIN, 0});
  polledPeers.push_back(0);
  const bool accepting = listener_.Open() && Clock::now() >= acceptAfter_;
  if (accepting) {
    polled.push_back({listener_.Get(), POLLIN, 0});
    polledPeers.push_back(0);
  }
  Clock::time_point nearest = accepting ? Clock::now() + 1h : acceptAfter_;
  for (auto& [id, peer] : peers_) {
    if (peer.phase == Phase::Waiting) continue;
    nearest = std::min(nearest, peer.deadline);
    const short events = peer.phase == Phase::Writing ? (peer.tlsWantsRead ? POLLIN : POLLOUT)
                                                      : (peer.tlsWantsWrite ? POLLOUT : POLLIN);
    polled.push_back({peer.socket.Get(), events, 0});
    polledPeers.push_back(id);
  }
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
  if (poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 3600000))) < 0 &&
      errno != EINTR) {
    throw std::runtime_error(std::string("遠端服務無法再等候連線（poll）：") + std::strerror(errno));
  }

  size_t index = 0;
  if (polled[index++].revents & POLLIN) wake_.Drain();
  if (accepting && (polled[index++].revents & POLLIN)) Accept();
  for (; index < polled.size(); ++index) {
    if (polled[index].revents == 0) continue;
    const unsigned long long id = polledPeers[index];
    const auto at = peers_.find(id);
    if (at == peers_.end()) continue;
    Peer& peer = at->second;
    const bool alive = peer.phase == Phase::Writing || ReadAndAdvance(id, peer);
    // A reply, the reading thread's own ones too, goes out at once.
    if (!alive || !SendReply(id, peer)) ClosePeer(id);
  }
  CloseLate();
  return true;
}

void HttpFront::TakeFinished() {
  std::vector<Finished> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished.swap(finished_);
  }
  for (Finished& done : finished) {
    const auto at = peers_.find(done.peer);
    if (at == peers_.end()) continue;
    Peer& peer = at->second;
    peer.closeAfterReply = done.close;
    peer.out = std::move(done.bytes);
    peer.sent = 0;
    peer.Enter(Phase::Writing, kReplyStallLimit);
    if (!SendReply(done.peer, peer)) ClosePeer(done.peer);
  }
}

void HttpFront::TakeHandshakes() {
  for (const std::unique_ptr<TlsHandshakes>& handshakes : handshakes_) TakeHandshakes(*handshakes);
}

void HttpFront::TakeHandshakes(TlsHandshakes& handshakes) {
  for (TlsHandshakes::Shaken& shaken : handshakes.TakeEnded()) {
    --handshaking_;
    if (!shaken.done || stopTaken_) {
      Forget(shaken.peer);
      continue;
    }
    Peer& peer = peers_.emplace(shaken.id, std::move(shaken.peer)).first->second;
    peer.Enter(Phase::Idle, kIdleLimit);
    // The client's first request may have come with the handshake's end.
    if (!ReadAndAdvance(shaken.id, peer) || !SendReply(shaken.id, peer)) ClosePeer(shaken.id);
  }
}

// No new connection or request; what waits for a worker is told so.
void HttpFront::StopTaking() {
  stopTaken_ = true;
  listener_.Close();
  std::deque<Job> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting.swap(jobs_);
  }
  for (Job& job : waiting) {
    const auto at = peers_.find(job.peer);
    if (at == peers_.end()) continue;
    LogRequest(job.client, job.method, job.path, 503, Refused(kStopping.number), job.start);
    Reply(at->second, 503, job.route->failureBody(kStopping), true);
  }
  waiting.clear();
  std::vector<unsigned long long> unused;
  for (const auto& [id, peer] : peers_) {
    if (peer.phase != Phase::Waiting && peer.phase != Phase::Writing) unused.push_back(id);
  }
  for (const unsigned long long id : unused) ClosePeer(id);
}

void HttpFront::Accept() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    if (peers_.size() + handshaking_ >= peerLimit_) {
      // Full: the connection idle longest between requests makes room. One
      // still reading a request never does; the newcomer waits instead.
      auto oldest = peers_.end();
      for (auto at = peers_.begin(); at != peers_.end(); ++at) {
        if (at->second.phase != Phase::Idle) continue;
        if (oldest == peers_.end() || at->second.phaseStart < oldest->second.phaseStart) oldest = at;
      }
      if (oldest == peers_.end()) {
        acceptAfter_ = Clock::now() + 100ms;
        return;
      }
      ClosePeer(oldest->first);
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    Descriptor fd(accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Open()) {
      // Out of files: the waiting connection stays in the backlog a moment
      // rather than waking this thread without end.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptAfter_ = Clock::now() + 100ms;
      }
      return;
    }
    const int yes = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const ClientAddress client = ClientOf(address);
    Peer peer;
    peer.socket = std::move(fd);
    peer.client = client.withPort;
    peer.address = client.host;
    if (perAddress_[peer.address] >= settings_.connectionsPerAddress) {
      // The address's connection idle longest makes room; if all of them
      // are at work, this one is answered busy.
      auto oldest = peers_.end();
      for (auto at = peers_.begin(); at != peers_.end(); ++at) {
        if (at->second.phase != Phase::Idle || at->second.address != peer.address) continue;
        if (oldest == peers_.end() || at->second.phaseStart < oldest->second.phaseStart) oldest = at;
      }
      if (oldest != peers_.end()) ClosePeer(oldest->first);
    }
    size_t& fromAddress = perAddress_[peer.address];
    peer.overAddressLimit = fromAddress >= settings_.connectionsPerAddress;
    ++fromAddress;
    const unsigned long long id = nextPeer_++;
    if (!tls_) {
      peers_.emplace(id, std::move(peer)).first->second.Enter(Phase::Idle, kIdleLimit);
      continue;
    }
    peer.tls.reset(SSL_new(tls_.get()));
    if (!peer.tls || SSL_set_fd(peer.tls.get(), peer.socket.Get()) != 1) {
      ERR_clear_error();
      Forget(peer);
      continue;
    }
    peer.Enter(Phase::Handshake, kRequestLimit);
    ++handshaking_;
    handshakes_[id % handshakes_.size()]->Add(id, std::move(peer));
  }
}

void HttpFront::Forget(const Peer& peer) {
  const auto at = perAddress_.find(peer.address);
  if (at != perAddress_.end() && --at->second == 0) perAddress_.erase(at);
}

void HttpFront::ClosePeer(unsigned long long id) {
  const auto at = peers_.find(id);
  if (at == peers_.end()) return;
  Forget(at->second);
  peers_.erase(at);
}

bool HttpFront::ReadAndAdvance(unsigned long long id, Peer& peer) {
  do {
    if (peer.ReadSome() == Io::Gone) return false;
    Advance(id, peer);
  } while (peer.TlsHolds());
  return true;
}

const HttpRoute* HttpFront::RouteOf(const RequestHead& head) const {
  const auto route = std::find_if(routes_.begin(), routes_.end(), [&](const HttpRoute& r) {
    return r.method == head.method && r.path == head.path;
  });
  return route == routes_.end() ? nullptr : &*route;
}

// The head read: where its body goes. A body is kept only in room taken
// from the budget; the body of a request to be refused is read and dropped
// as it comes, and the refusal sent once it has all come.
void HttpFront::TakeHead(Peer& peer, size_t headEnd, Clock::time_point start) {
  HeadReading reading = ReadRequestHead(std::string_view(peer.in).substr(0, headEnd));
  if (!reading.head) {
    // What follows a head that is not understood cannot be framed.
    const HeadRefusal& refusal = reading.refusal;
    LogRequest(peer.client, refusal.method, refusal.path, refusal.status, Refused(wire::kMalformedRequest), start);
    Reply(peer, refusal.status, wire::FailureBody({wire::kMalformedRequest, refusal.reason, DbFailureKind::Refused}),
          true);
    return;
  }
  peer.head = std::move(reading.head);
  peer.in.erase(0, headEnd + 4);
  const size_t length = peer.head->contentLength;
  const HttpRoute* route = RouteOf(*peer.head);
  if (route == nullptr) {
    peer.refusal = Peer::Refusal{404, wire::FailureBody(kNoSuchOperation), Refused(kNoSuchOperation.number)};
  } else if (length > wire::kMaxRequestBytes) {
    peer.refusal = Peer::Refusal{413, route->failureBody(kTooLarge), Refused(kTooLarge.number)};
  } else if (peer.overAddressLimit && !route->atOnce) {
    peer.refusal = Peer::Refusal{503, route->failureBody(kBusy), Refused(kBusy.number) + " connections per address"};
  } else if (length > 0) {
    peer.share = budget_.Take(length);
    if (!peer.share) {
      peer.refusal = Peer::Refusal{503, route->failureBody(kBusy), Refused(kBusy.number) + " request memory"};
    } else {
      peer.in.reserve(length);
    }
  }
  if (peer.refusal) {
    const size_t already = std::min(peer.in.size(), length);
    peer.discarding = length - already;
    peer.in.erase(0, already);
  }
}

// Takes the next request off what has been read, as far as it has come.
void HttpFront::Advance(unsigned long long id, Peer& peer) {
  if (peer.phase == Phase::Idle && !peer.in.empty()) peer.Enter(Phase::Reading, kRequestLimit);
  if (peer.phase != Phase::Reading) return;
  const Clock::time_point start = Clock::now();
  if (!peer.head) {
    const size_t end = peer.in.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (peer.in.size() > kMaxRequestHeadBytes + 3) {
        LogRequest(peer.client, "", "", 431, Refused(wire::kMalformedRequest), start);
        Reply(peer, 431, wire::FailureBody({wire::kMalformedRequest, "要求的標頭過長", DbFailureKind::Refused}), true);
      }
      return;
    }
    TakeHead(peer, end, start);
    if (!peer.head) return;
  }
  if (peer.discarding > 0 || (!peer.refusal && peer.in.size() < peer.head->contentLength)) return;
  const RequestHead head = std::move(*peer.head);
  peer.head.reset();
  const bool close = !head.keepAlive || peer.served + 1 >= kRequestsPerConnection;
  if (peer.refusal) {
    const Peer::Refusal refusal = std::move(*peer.refusal);
    peer.refusal.reset();
    LogRequest(peer.client, head.method, head.path, refusal.status, refusal.outcome, start);
    // Busy: the client is to come back later, on a new connection.
    Reply(peer, refusal.status, refusal.body, close || refusal.status == 503);
    return;
  }
  std::string body;
  if (peer.in.size() == head.contentLength) {
    body.swap(peer.in);
  } else {
    body = peer.in.substr(0, head.contentLength);
    peer.in.erase(0, head.contentLength);
  }
  const HttpRoute& route = *RouteOf(head);
  if (route.atOnce) {
    const HttpReply answer = route.work(body);
    peer.share.reset();
    LogRequest(peer.client, head.method, head.path, answer.status, answer.outcome, start);
    Reply(peer, answer.status, answer.body, close);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_ || jobs_.size() >= kWaitingLimit) {
    const wire::Failure& why = stopping_ ? kStopping : kBusy;
    lock.unlock();
    peer.share.reset();
    LogRequest(peer.client, head.method, head.path, 503, Refused(why.number), start);
    Reply(peer, 503, route.failureBody(why), true);
    return;
  }
  jobs_.push_back({id, &route, std::move(body), std::move(peer.share), head.method, head.path, peer.client, start,
                   NotAfter(start, head.deadlineMillis, settings_.queueWait), close});
  peer.share.reset();
  lock.unlock();
  jobsReady_.notify_one();
  peer.phase = Phase::Waiting;
}

void HttpFront::Reply(Peer& peer, int status, const std::string& body, bool close) {
  peer.closeAfterReply = close;
  peer.out = ReplyBytes(status, body, close);
  peer.sent = 0;
  peer.Enter(Phase::Writing, kReplyStallLimit);
}

// After a reply went out: the next request, or the end of the connection.
// False when the connection is gone.
bool HttpFront::Replied(unsigned long long id, Peer& peer) {
  ++peer.served;
  if (peer.closeAfterReply || stopTaken_) return false;
  peer.out.clear();
  peer.out.shrink_to_fit();
  peer.sent = 0;
  peer.Enter(Phase::Idle, kIdleLimit);
  Advance(id, peer);
  return !peer.TlsHolds() || ReadAndAdvance(id, peer);
}

// Sends what the reply has left; false when the connection is gone.
bool HttpFront::SendReply(unsigned long long id, Peer& peer) {
  while (peer.phase == Phase::Writing) {
    const Io wrote = peer.WriteSome(kReplyStallLimit);
    if (wrote == Io::Gone) return false;
    if (wrote == Io::Again) return true;
    if (!Replied(id, peer)) return false;
  }
  return true;
}

// Connections past their time: a request that did not arrive whole in
// time is logged; an idle connection closes without a word.
void HttpFront::CloseLate() {
  const Clock::time_point now = Clock::now();
  for (auto at = peers_.begin(); at != peers_.end();) {
    Peer& peer = at->second;
    const unsigned long long id = (at++)->first;
    if (peer.phase == Phase::Waiting || now < peer.deadline) continue;
    if (peer.phase == Phase::Reading) {
      LogRequest(peer.client, peer.head ? peer.head->method : "", peer.head ? peer.head->path : "", 408, "too slow",
                 peer.phaseStart);
    }
    ClosePeer(id);
  }
}

}  // namespace tq::tier
