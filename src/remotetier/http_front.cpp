#include "remotetier/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>

#include "remotetier/http_request.h"

namespace tq::tier {
namespace {

using Clock = std::chrono::steady_clock;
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
constexpr size_t kReadChunk = 64 * 1024;
constexpr const char* kJsonType = "application/json; charset=utf-8";

const wire::Failure kNoSuchOperation{wire::kMalformedRequest, "遠端服務沒有這項功能", DbFailureKind::Refused};
const wire::Failure kBusy{wire::kTierFault, "遠端服務忙碌，指令未執行，請稍後再試", DbFailureKind::Busy};
// A tier that stops is gone for the classes still to come.
const wire::Failure kStopping{wire::kTierFault, "遠端服務正在停止，指令未執行", DbFailureKind::ConnectionLost};
// A request that waited for a worker past the time its client waits for
// the reply: never run, so that no work is done that no one will hear of.
const wire::Failure kWaitedTooLong{wire::kTierFault, "遠端服務忙碌，要求等候過久，指令未執行，請稍後再試",
                                   DbFailureKind::Busy};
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

// A byte that could break or forge a log line reads as \xNN; a backslash
// is doubled, so that the escape cannot be faked either.
std::string LogSafe(std::string_view text) {
  std::string safe;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      safe += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      safe += escaped;
    } else {
      safe += c;
    }
  }
  return safe;
}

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
// outcome, duration. The line never holds a statement or the key, and no
// byte a client sent can end it.
void LogRequest(const std::string& client, std::string_view method, std::string_view path, int status,
                std::string_view outcome, Clock::time_point start) {
  const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::fprintf(stderr, "%s %s %s %s %d %s %lldms\n", LocalTime().c_str(), client.c_str(),
               LogSafe(method.empty() ? "-" : method).c_str(), LogSafe(path.empty() ? "-" : path).c_str(), status,
               LogSafe(outcome).c_str(), millis);
  std::fflush(stderr);
}

std::string Refused(long number) { return "refused " + std::to_string(number); }

std::string ClientOf(const sockaddr_storage& address) {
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
  return std::string(host) + ":" + std::to_string(port);
}

// The address given, bound and listening with the system's backlog. A port
// another program (another tier) listens on is an error: never shared.
int Listen(const std::string& host, int port, int& boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string where = host + ":" + std::to_string(port);
  if (const int failed = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); failed != 0) {
    throw std::runtime_error("無法在 " + where + " 上等候連線：" + gai_strerror(failed));
  }
  const int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) {
    freeaddrinfo(found);
    throw std::runtime_error("無法在 " + where + " 上等候連線：" + std::strerror(errno));
  }
  // Lets a restarted tier take its port while old connections linger; on
  // Linux it never lets two sockets listen on one port.
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const int bound = bind(fd, found->ai_addr, found->ai_addrlen);
  const int bindError = errno;
  freeaddrinfo(found);
  if (bound != 0 || listen(fd, SOMAXCONN) != 0) {
    const int error = bound != 0 ? bindError : errno;
    close(fd);
    if (error == EADDRINUSE) {
      throw std::runtime_error("無法在 " + where + " 上等候連線：這個位址已有其他程式（也許是另一個遠端服務）在使用");
    }
    throw std::runtime_error("無法在 " + where + " 上等候連線：" + std::strerror(error));
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  boundPort = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port)
                                          : ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
  return fd;
}

SSL_CTX* TlsContext(const std::string& cert, const std::string& key) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("TLS 無法初始化");
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // Idle connections keep no buffers; a reply may go out in pieces.
  SSL_CTX_set_mode(context,
                   SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  if (SSL_CTX_use_certificate_chain_file(context, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    SSL_CTX_free(context);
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

enum class Phase { Handshake, Idle, Reading, Waiting, Writing };

}  // namespace

// One client connection, owned by the reading thread.
struct HttpFront::Peer {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string client;
  Phase phase = Phase::Idle;
  Clock::time_point phaseStart;
  Clock::time_point deadline;
  bool sslWantsWrite = false;  // TLS reading waits for the socket to take bytes
  bool sslWantsRead = false;   // TLS writing waits for bytes from the client
  std::string in;              // the request being read, and what came after it
  std::optional<RequestHead> head;
  size_t discarding = 0;       // body bytes of a request too large, read and dropped
  std::string out;
  size_t sent = 0;
  bool closeAfterReply = false;
  size_t served = 0;

  void Enter(Phase next, Clock::duration limit) {
    phase = next;
    phaseStart = Clock::now();
    deadline = phaseStart + limit;
  }
};

HttpFront::HttpFront(FrontSettings settings, std::vector<HttpRoute> routes)
    : routes_(std::move(routes)), workerCount_(std::max(1, settings.workers)), queueWait_(settings.queueWait) {
  if (!settings.tlsCert.empty()) tls_ = TlsContext(settings.tlsCert, settings.tlsKey);
  try {
    listener_ = Listen(settings.host, settings.port, port_);
  } catch (...) {
    SSL_CTX_free(tls_);
    throw;
  }
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
  if (listener_ >= 0) close(listener_);
  if (wake_ >= 0) close(wake_);
  SSL_CTX_free(tls_);
}

void HttpFront::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void HttpFront::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake();
}

bool HttpFront::WaitUntilServed(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return served_.wait_for(lock, limit, [this] { return done_; });
}

void HttpFront::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobsReady_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    HttpReply reply;
    try {
      if (Clock::now() > job.notAfter) {
        reply = {503, job.route->failureBody(kWaitedTooLong), Refused(kWaitedTooLong.number) + " waited too long"};
      } else {
        reply = job.route->work(job.body);
      }
    } catch (const std::exception&) {
      reply = {500, job.route->failureBody({wire::kTierFault, "遠端服務內部錯誤"}), "fault"};
    }
    LogRequest(job.client, job.method, job.path, reply.status, reply.outcome, job.start);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back({job.peer, ReplyBytes(reply.status, reply.body, job.close), job.close});
    }
    Wake();
  }
}

void HttpFront::Serve() {
  for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
  const size_t peerLimit = PeerLimit(workerCount_);
  std::map<unsigned long long, Peer> peers;
  unsigned long long nextPeer = 1;
  bool stopTaken = false;
  Clock::time_point acceptAfter{};

  const auto closePeer = [&](unsigned long long id) {
    const auto at = peers.find(id);
    if (at == peers.end()) return;
    if (at->second.ssl) {
      SSL_shutdown(at->second.ssl);
      SSL_free(at->second.ssl);
      ERR_clear_error();
    }
    close(at->second.fd);
    peers.erase(at);
  };

  // Writes what the socket takes now; false when the connection is gone.
  const auto writeSome = [&](Peer& peer) {
    while (peer.sent < peer.out.size()) {
      const char* from = peer.out.data() + peer.sent;
      const size_t left = peer.out.size() - peer.sent;
      if (peer.ssl) {
        ERR_clear_error();
        const int n = SSL_write(peer.ssl, from, static_cast<int>(std::min(left, size_t{1} << 20)));
        if (n > 0) {
          peer.sent += static_cast<size_t>(n);
          peer.deadline = Clock::now() + kReplyStallLimit;
          continue;
        }
        const int error = SSL_get_error(peer.ssl, n);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
          peer.sslWantsRead = error == SSL_ERROR_WANT_READ;
          return true;
        }
        return false;
      }
      const ssize_t n = send(peer.fd, from, left, MSG_NOSIGNAL);
      if (n > 0) {
        peer.sent += static_cast<size_t>(n);
        peer.deadline = Clock::now() + kReplyStallLimit;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
      return false;
    }
    peer.sslWantsRead = false;
    return true;
  };

  // Reads what has come; false when the connection is closed or broken.
  const auto readSome = [&](Peer& peer) {
    char chunk[kReadChunk];
    size_t taken = 0;
    while (taken < wire::kMaxRequestBytes) {
      ssize_t n = 0;
      if (peer.ssl) {
        ERR_clear_error();
        const int got = SSL_read(peer.ssl, chunk, static_cast<int>(sizeof chunk));
        if (got <= 0) {
          const int error = SSL_get_error(peer.ssl, got);
          if (error == SSL_ERROR_WANT_READ) return true;
          if (error == SSL_ERROR_WANT_WRITE) {
            peer.sslWantsWrite = true;
            return true;
          }
          return false;
        }
        peer.sslWantsWrite = false;
        n = got;
      } else {
        n = recv(peer.fd, chunk, sizeof chunk, 0);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      }
      taken += static_cast<size_t>(n);
      size_t skip = 0;
      if (peer.discarding > 0) {
        skip = std::min(peer.discarding, static_cast<size_t>(n));
        peer.discarding -= skip;
      }
      peer.in.append(chunk + skip, static_cast<size_t>(n) - skip);
      if (peer.phase == Phase::Idle && !peer.in.empty()) peer.Enter(Phase::Reading, kRequestLimit);
    }
    return true;
  };

  const auto reply = [&](Peer& peer, int status, const std::string& body, bool close) {
    peer.closeAfterReply = close;
    peer.out = ReplyBytes(status, body, close);
    peer.sent = 0;
    peer.Enter(Phase::Writing, kReplyStallLimit);
  };

  // Takes the next request off what has been read, as far as it has come.
  const auto advance = [&](unsigned long long id, Peer& peer) {
    if (peer.phase == Phase::Idle && !peer.in.empty()) peer.Enter(Phase::Reading, kRequestLimit);
    if (peer.phase != Phase::Reading) return;
    const Clock::time_point start = Clock::now();
    if (!peer.head) {
      const size_t end = peer.in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (peer.in.size() > kMaxRequestHeadBytes + 3) {
          LogRequest(peer.client, "", "", 431, Refused(wire::kMalformedRequest), start);
          reply(peer, 431, wire::FailureBody({wire::kMalformedRequest, "要求的標頭過長", DbFailureKind::Refused}), true);
        }
        return;
      }
      HeadReading reading = ReadRequestHead(std::string_view(peer.in).substr(0, end));
      if (!reading.head) {
        // What follows a head that is not understood cannot be framed.
        const HeadRefusal& refusal = reading.refusal;
        LogRequest(peer.client, refusal.method, refusal.path, refusal.status, Refused(wire::kMalformedRequest), start);
        reply(peer, refusal.status, wire::FailureBody({wire::kMalformedRequest, refusal.reason, DbFailureKind::Refused}),
              true);
        return;
      }
      peer.head = std::move(reading.head);
      peer.in.erase(0, end + 4);
      if (peer.head->contentLength > wire::kMaxRequestBytes) {
        const size_t already = std::min(peer.in.size(), peer.head->contentLength);
        peer.discarding = peer.head->contentLength - already;
        peer.in.erase(0, already);
      }
    }
    const RequestHead& head = *peer.head;
    const bool tooLarge = head.contentLength > wire::kMaxRequestBytes;
    if (peer.discarding > 0 || (!tooLarge && peer.in.size() < head.contentLength)) return;
    std::string body = tooLarge ? std::string() : peer.in.substr(0, head.contentLength);
    peer.in.erase(0, tooLarge ? 0 : head.contentLength);
    const bool close = !head.keepAlive || peer.served + 1 >= kRequestsPerConnection;
    const auto route = std::find_if(routes_.begin(), routes_.end(), [&](const HttpRoute& r) {
      return r.method == head.method && r.path == head.path;
    });
    const RequestHead done = std::move(*peer.head);
    peer.head.reset();
    if (route == routes_.end()) {
      LogRequest(peer.client, done.method, done.path, 404, Refused(kNoSuchOperation.number), start);
      reply(peer, 404, wire::FailureBody(kNoSuchOperation), close);
      return;
    }
    if (tooLarge) {
      LogRequest(peer.client, done.method, done.path, 413, Refused(kTooLarge.number), start);
      reply(peer, 413, route->failureBody(kTooLarge), close);
      return;
    }
    if (route->atOnce) {
      const HttpReply answer = route->work(body);
      LogRequest(peer.client, done.method, done.path, answer.status, answer.outcome, start);
      reply(peer, answer.status, answer.body, close);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || jobs_.size() >= kWaitingLimit) {
      const wire::Failure& why = stopping_ ? kStopping : kBusy;
      lock.unlock();
      LogRequest(peer.client, done.method, done.path, 503, Refused(why.number), start);
      reply(peer, 503, route->failureBody(why), true);
      return;
    }
    jobs_.push_back({id, &*route, std::move(body), done.method, done.path, peer.client, start,
                     NotAfter(start, done.deadlineMillis, queueWait_), close});
    lock.unlock();
    jobsReady_.notify_one();
    peer.phase = Phase::Waiting;
  };

  // TLS may hold bytes it has read that poll() no longer tells of.
  const auto tlsHolds = [](const Peer& peer) {
    return peer.ssl && (peer.phase == Phase::Idle || peer.phase == Phase::Reading) && SSL_pending(peer.ssl) > 0;
  };
  const auto readAndAdvance = [&](unsigned long long id, Peer& peer) {
    do {
      if (!readSome(peer)) return false;
      advance(id, peer);
    } while (tlsHolds(peer));
    return true;
  };

  // After a reply went out: the next request, or the end of the connection.
  // False when the connection is gone.
  const auto replied = [&](unsigned long long id, Peer& peer) {
    ++peer.served;
    if (peer.closeAfterReply || stopTaken) return false;
    peer.out.clear();
    peer.sent = 0;
    peer.Enter(Phase::Idle, kIdleLimit);
    advance(id, peer);
    return !tlsHolds(peer) || readAndAdvance(id, peer);
  };

  // Sends what the reply has left; false when the connection is gone.
  const auto sendReply = [&](unsigned long long id, Peer& peer) {
    while (peer.phase == Phase::Writing) {
      if (!writeSome(peer)) return false;
      if (peer.sent < peer.out.size()) return true;
      if (!replied(id, peer)) return false;
    }
    return true;
  };

  const auto accept = [&] {
    for (int i = 0; i < 64; ++i) {
      if (peers.size() >= peerLimit) {
        // Full: the connection that has waited longest without a request
        // in hand makes room.
        auto oldest = peers.end();
        for (auto at = peers.begin(); at != peers.end(); ++at) {
          const Phase phase = at->second.phase;
          if (phase != Phase::Handshake && phase != Phase::Idle && phase != Phase::Reading) continue;
          if (oldest == peers.end() || at->second.phaseStart < oldest->second.phaseStart) oldest = at;
        }
        if (oldest == peers.end()) {
          acceptAfter = Clock::now() + 100ms;
          return;
        }
        closePeer(oldest->first);
      }
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of files: the waiting connection stays in the backlog a moment
        // rather than waking this thread without end.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          acceptAfter = Clock::now() + 100ms;
        }
        return;
      }
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      Peer& peer = peers[nextPeer++];
      peer.fd = fd;
      peer.client = ClientOf(address);
      if (tls_) {
        peer.ssl = SSL_new(tls_);
        SSL_set_fd(peer.ssl, fd);
        peer.Enter(Phase::Handshake, kRequestLimit);
      } else {
        peer.Enter(Phase::Idle, kIdleLimit);
      }
    }
  };

  // The TLS handshake as far as it goes; false when it failed.
  const auto shake = [&](unsigned long long id, Peer& peer) {
    ERR_clear_error();
    const int n = SSL_accept(peer.ssl);
    if (n == 1) {
      peer.sslWantsWrite = false;
      peer.Enter(Phase::Idle, kIdleLimit);
      return readAndAdvance(id, peer);
    }
    const int error = SSL_get_error(peer.ssl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      peer.sslWantsWrite = error == SSL_ERROR_WANT_WRITE;
      return true;
    }
    return false;
  };

  std::vector<pollfd> polled;
  std::vector<unsigned long long> polledPeers;
  for (;;) {
    std::vector<Finished> finished;
    bool stopNow = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished.swap(finished_);
      stopNow = stopping_ && !stopTaken;
    }
    for (Finished& done : finished) {
      const auto at = peers.find(done.peer);
      if (at == peers.end()) continue;
      Peer& peer = at->second;
      peer.closeAfterReply = done.close;
      peer.out = std::move(done.bytes);
      peer.sent = 0;
      peer.Enter(Phase::Writing, kReplyStallLimit);
      if (!sendReply(done.peer, peer)) closePeer(done.peer);
    }
    if (stopNow) {
      // No new connection or request; what waits for a worker is told so.
      stopTaken = true;
      close(listener_);
      listener_ = -1;
      std::deque<Job> waiting;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting.swap(jobs_);
      }
      for (Job& job : waiting) {
        const auto at = peers.find(job.peer);
        if (at == peers.end()) continue;
        LogRequest(job.client, job.method, job.path, 503, Refused(kStopping.number), job.start);
        reply(at->second, 503, job.route->failureBody(kStopping), true);
      }
      std::vector<unsigned long long> unused;
      for (const auto& [id, peer] : peers) {
        if (peer.phase != Phase::Waiting && peer.phase != Phase::Writing) unused.push_back(id);
      }
      for (const unsigned long long id : unused) closePeer(id);
    }
    if (stopTaken) {
      const bool inFlight = std::any_of(peers.begin(), peers.end(), [](const auto& entry) {
        return entry.second.phase == Phase::Waiting || entry.second.phase == Phase::Writing;
      });
      if (!inFlight) break;
    }

    polled.clear();
    polledPeers.clear();
    polled.push_back({wake_, POLLIN, 0});
    polledPeers.push_back(0);
    const bool accepting = listener_ >= 0 && Clock::now() >= acceptAfter;
    if (accepting) {
      polled.push_back({listener_, POLLIN, 0});
      polledPeers.push_back(0);
    }
    Clock::time_point nearest = accepting ? Clock::now() + 1h : acceptAfter;
    for (auto& [id, peer] : peers) {
      if (peer.phase == Phase::Waiting) continue;
      nearest = std::min(nearest, peer.deadline);
      const short events = peer.phase == Phase::Writing ? (peer.sslWantsRead ? POLLIN : POLLOUT)
                                                        : (peer.sslWantsWrite ? POLLOUT : POLLIN);
      polled.push_back({peer.fd, events, 0});
      polledPeers.push_back(id);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    const int ready = poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 3600000)));
    if (ready < 0 && errno != EINTR) break;

    size_t index = 0;
    if (polled[index++].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
    }
    if (accepting && (polled[index++].revents & POLLIN)) accept();
    for (; index < polled.size(); ++index) {
      if (polled[index].revents == 0) continue;
      const unsigned long long id = polledPeers[index];
      const auto at = peers.find(id);
      if (at == peers.end()) continue;
      Peer& peer = at->second;
      bool alive = true;
      if (peer.phase == Phase::Handshake) {
        alive = shake(id, peer);
      } else if (peer.phase != Phase::Writing) {
        alive = readAndAdvance(id, peer);
      }
      // A reply, the reading thread's own ones too, goes out at once.
      if (!alive || !sendReply(id, peer)) closePeer(id);
    }

    // Connections past their time: a request that did not arrive whole in
    // time is logged; an idle connection closes without a word.
    const Clock::time_point now = Clock::now();
    for (auto at = peers.begin(); at != peers.end();) {
      Peer& peer = at->second;
      const unsigned long long id = (at++)->first;
      if (peer.phase == Phase::Waiting || now < peer.deadline) continue;
      if (peer.phase == Phase::Reading) {
        LogRequest(peer.client, peer.head ? peer.head->method : "", peer.head ? peer.head->path : "", 408,
                   "too slow", peer.phaseStart);
      }
      closePeer(id);
    }
  }

  for (auto at = peers.begin(); at != peers.end();) closePeer((at++)->first);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    done_ = true;
  }
  served_.notify_all();
  jobsReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

}  // namespace tq::tier
