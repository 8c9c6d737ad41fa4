#pragma once
// The tier's own http/1.1 front. One thread reads every connection with
// poll(): a request must arrive whole within a few seconds of its first
// byte, and a connection idle between requests is closed, so that slow or
// idle connections hold no worker and lock no clerk out. A request's body
// is read only into room taken from a budget for all connections together,
// and one address may hold only so many connections: past either, the
// request is answered 503 without its body being kept. A whole request
// then waits for one of a fixed number of workers (the database pool's
// size); the number that may wait is bounded apart from them, and one that
// waited past its client's deadline is not run. TLS goes through OpenSSL
// directly, its handshakes on threads of their own.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/remote_wire.h"
#include "remotetier/front_peer.h"
#include "remotetier/request_budget.h"
#include "remotetier/tls_handshakes.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace tq::tier {

// A route's answer: the http status, the JSON body, and the outcome for the
// request's log line.
struct HttpReply {
  int status = 200;
  std::string body;
  std::string outcome;
};

struct HttpRoute {
  std::string method;
  std::string path;  // matched exactly
  std::function<HttpReply(std::string_view body)> work;
  // How the route tells a failure of the front's own (too large, busy,
  // stopping): a statement's failure also says it was not carried out.
  std::function<std::string(const wire::Failure&)> failureBody;
  // Answered by the reading thread at once, never waiting for a worker:
  // for the balancer's health check while every worker is busy.
  bool atOnce = false;
};

struct FrontSettings {
  std::string host;
  int port = 0;         // 0: any free port
  std::string tlsCert;  // both set: https
  std::string tlsKey;
  int workers = 16;
  // A request that waited this long for a worker is not run: its client
  // has given up on the reply.
  std::chrono::milliseconds queueWait{60000};
  size_t requestMemoryBytes = 64u << 20;  // request bodies held, all connections together
  size_t connectionsPerAddress = 128;
};

struct TlsContextEnd {
  void operator()(ssl_ctx_st* context) const;
};

class HttpFront {
 public:
  // Binds and listens. Throws std::runtime_error when the certificate
  // cannot be loaded or the address cannot be taken (one a tier already
  // listens on included).
  HttpFront(FrontSettings settings, std::vector<HttpRoute> routes);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  int Port() const { return port_; }
  bool Secure() const { return tls_ != nullptr; }

  // Serves until Stop() and until every request taken in has been answered.
  // Throws std::runtime_error when it cannot go on (poll failed); the
  // connections are closed and the workers stopped either way.
  void Serve();
  // From any thread: no new connection or request is taken in; those that
  // wait for a worker are answered that the tier is stopping.
  void Stop();
  // True once Serve() has answered its last request, within `limit`.
  bool WaitUntilServed(std::chrono::milliseconds limit);

 private:
  struct Job {
    unsigned long long peer;
    const HttpRoute* route;
    std::string body;
    std::optional<RequestBudget::Share> share;  // the body's room, given back with it
    std::string method;
    std::string path;
    std::string client;
    Clock::time_point start;
    Clock::time_point notAfter;  // not run once it waited past this
    bool close;
  };
  struct Finished {
    unsigned long long peer;
    std::string bytes;
    bool close;
  };

  // The workers.
  void Work();
  // The reading thread's, one turn of its loop each, or a step of one.
  bool Turn();
  void TakeFinished();
  void TakeHandshakes();
  void TakeHandshakes(TlsHandshakes& handshakes);
  void StopTaking();
  void Accept();
  void ClosePeer(unsigned long long id);
  void Forget(const Peer& peer);
  bool ReadAndAdvance(unsigned long long id, Peer& peer);
  void Advance(unsigned long long id, Peer& peer);
  void TakeHead(Peer& peer, size_t headEnd, Clock::time_point start);
  void Dispatch(unsigned long long id, Peer& peer, std::string body, Clock::time_point start);
  void Reply(Peer& peer, int status, const std::string& body, bool close);
  bool SendReply(unsigned long long id, Peer& peer);
  bool Replied(unsigned long long id, Peer& peer);
  void CloseLate();
  void EndServing();
  const HttpRoute* RouteOf(const RequestHead& head) const;

  std::vector<HttpRoute> routes_;
  FrontSettings settings_;
  std::unique_ptr<ssl_ctx_st, TlsContextEnd> tls_;
  Descriptor listener_;
  WakeSignal wake_;
  int port_ = 0;
  RequestBudget budget_;

  // The reading thread's own.
  std::map<unsigned long long, Peer> peers_;
  std::map<std::string, size_t> perAddress_;
  std::vector<std::unique_ptr<TlsHandshakes>> handshakes_;  // new connections taken in turn
  size_t handshaking_ = 0;
  size_t peerLimit_ = 0;
  unsigned long long nextPeer_ = 1;
  bool stopTaken_ = false;
  Clock::time_point acceptAfter_{};

  std::mutex mutex_;
  std::condition_variable jobsReady_;
  std::condition_variable served_;
  std::deque<Job> jobs_;
  std::vector<Finished> finished_;
  bool stopping_ = false;
  bool closing_ = false;
  bool done_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tq::tier
