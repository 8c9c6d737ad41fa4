#pragma once
// The tier's own http/1.1 front. One thread reads every connection with
// poll(): a request must arrive whole within a few seconds of its first
// byte, and a connection idle between requests is closed, so that slow or
// idle connections hold no worker and lock no clerk out. A whole request
// then waits for one of a fixed number of workers (the database pool's
// size); the number that may wait is bounded apart from them. TLS goes
// through OpenSSL directly.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/remote_wire.h"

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
  int workers = 8;
  // A request that waited this long for a worker is not run: its client
  // has given up on the reply.
  std::chrono::milliseconds queueWait{60000};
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
  void Serve();
  // From any thread: no new connection or request is taken in; those that
  // wait for a worker are answered that the tier is stopping.
  void Stop();
  // True once Serve() has answered its last request, within `limit`.
  bool WaitUntilServed(std::chrono::milliseconds limit);

 private:
  struct Peer;
  struct Job {
    unsigned long long peer;
    const HttpRoute* route;
    std::string body;
    std::string method;
    std::string path;
    std::string client;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point notAfter;  // not run once it waited past this
    bool close;
  };
  struct Finished {
    unsigned long long peer;
    std::string bytes;
    bool close;
  };

  void Work();
  void Wake();

  std::vector<HttpRoute> routes_;
  int listener_ = -1;
  int wake_ = -1;
  int port_ = 0;
  int workerCount_ = 8;
  std::chrono::milliseconds queueWait_;
  ssl_ctx_st* tls_ = nullptr;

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
