#pragma once
// What the tier's http front holds for one client connection: its socket
// and TLS session, each closed by its owner on every way out, and the bytes
// of the request being read and the reply being sent.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "remotetier/http_request.h"
#include "remotetier/request_budget.h"

struct ssl_st;  // OpenSSL's SSL

namespace tq::tier {

// A file descriptor, closed when its owner goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

// An eventfd that wakes a thread waiting in poll(). Throws
// std::runtime_error when the system gives none.
class WakeSignal {
 public:
  WakeSignal();
  int Fd() const { return fd_.Get(); }
  // From any thread. A counter already at its top has a wake-up pending.
  void Signal();
  // By the woken thread: takes what is pending.
  void Drain();

 private:
  Descriptor fd_;
};

// A TLS session over a socket; told the connection ends, then freed.
struct TlsSessionEnd {
  void operator()(ssl_st* ssl) const;
};
using TlsSession = std::unique_ptr<ssl_st, TlsSessionEnd>;

using Clock = std::chrono::steady_clock;

enum class Phase { Handshake, Idle, Reading, Waiting, Writing };

// How a read or a write went.
enum class Io { Done, Again, Gone };

struct Peer {
  // The session goes before the socket it speaks over: declared after it.
  Descriptor socket;
  TlsSession tls;
  std::string client;   // address and port, for the log
  std::string address;  // the address alone, for the limit per address
  bool overAddressLimit = false;
  Phase phase = Phase::Idle;
  Clock::time_point phaseStart;
  Clock::time_point deadline;
  bool tlsWantsWrite = false;  // TLS reading waits for the socket to take bytes
  bool tlsWantsRead = false;   // TLS writing waits for bytes from the client

  std::string in;  // the request being read, and what came after its head
  std::optional<RequestHead> head;
  std::optional<RequestBudget::Share> share;  // the body's room in the budget
  size_t discarding = 0;  // body bytes of a request refused, read and dropped
  // The answer to a request refused on its head, sent once its body has
  // been dropped, so that the client is reading when it comes.
  struct Refusal {
    int status = 503;
    std::string body;
    std::string outcome;
  };
  std::optional<Refusal> refusal;

  std::string out;
  size_t sent = 0;
  bool closeAfterReply = false;
  size_t served = 0;

  void Enter(Phase next, Clock::duration limit);
  // Reads no more than the request being read still needs, so that a
  // connection holds at most its head and its body's share; the bytes of
  // the requests after it stay with the system.
  Io ReadSome();
  Io WriteSome(Clock::duration stallLimit);
  // TLS holds bytes it has read that poll() no longer tells of.
  bool TlsHolds() const;
};

}  // namespace tq::tier
