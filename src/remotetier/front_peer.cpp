/*
 * Moves bytes between a client's socket, plain or TLS, and the buffers of its Peer, without
 * waiting: each attempt ends as Done, Again or Gone. ReadSome fills `in` or drops refused body
 * bytes, and WriteSome sends `out` from `sent` on. After Again the caller polls, in the opposite
 * direction when tlsWantsWrite or tlsWantsRead says so. Done from ReadSome only means that reading
 * stopped, so the caller must inspect the buffers itself.
 */
#include "remotetier/front_peer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "data/remote_wire.h"

namespace tq::tier {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Reads for one connection in one turn of the reading thread, so that one
// fast sender does not hold up the others.
constexpr int kReadsPerTurn = 32;

// The front cannot go on without waking its reading thread: replies would
// stay unsent. It ends, so that the service manager starts it again.
[[noreturn]] void WakeFailed(const char* what) {
  std::fprintf(stderr, "tq-remote-tier: %s: %s\n", what, std::strerror(errno));
  std::fflush(stderr);
  std::abort();
}

}  // namespace

Descriptor::~Descriptor() { Close(); }

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Descriptor::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_.Open()) throw std::runtime_error(std::string("遠端服務無法建立內部通知：") + std::strerror(errno));
}

void WakeSignal::Signal() {
  const uint64_t one = 1;
  if (write(fd_.Get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one) && errno != EAGAIN) {
    WakeFailed("eventfd write");
  }
}

void WakeSignal::Drain() {
  uint64_t count = 0;
  // One read takes the whole count, so several signals may end in a single wake-up; the woken
  // thread must take all the work it finds. EAGAIN means nothing was pending.
  if (read(fd_.Get(), &count, sizeof count) != static_cast<ssize_t>(sizeof count) && errno != EAGAIN) {
    WakeFailed("eventfd read");
  }
}

void TlsSessionEnd::operator()(ssl_st* ssl) const {
  // A session whose handshake never ended has nothing to close.
  if (SSL_is_init_finished(ssl)) SSL_shutdown(ssl);
  SSL_free(ssl);
  // OpenSSL's error queue belongs to the thread, and a leftover entry would make SSL_get_error
  // misjudge another session.
  ERR_clear_error();
}

void Peer::Enter(Phase next, Clock::duration limit) {
  phase = next;
  phaseStart = Clock::now();
  deadline = phaseStart + limit;
}

Io Peer::ReadSome() {
  static thread_local char chunk[kReadChunk];
  for (int round = 0; round < kReadsPerTurn; ++round) {
    size_t want = 0;
    // Tested before the refusal, which is already set while its body is still being dropped.
    if (discarding > 0) {
      want = discarding;
    } else if (refusal) {
      return Io::Done;  // answered before the next request is read
    } else if (!head) {
      // The reader refuses a head that does not end within this.
      const size_t most = kMaxRequestHeadBytes + 4;
      if (in.size() >= most) return Io::Done;
      want = most - in.size();
    } else {
      if (in.size() >= head->contentLength) return Io::Done;
      // With 100000 bytes due and 10000 held, 90000 are wanted: at most 65536 this round, the rest
      // later.
      want = head->contentLength - in.size();
    }
    want = std::min(want, sizeof chunk);
    size_t got = 0;
    if (tls) {
      ERR_clear_error();
      const int n = SSL_read(tls.get(), chunk, static_cast<int>(want));
      if (n <= 0) {
        const int error = SSL_get_error(tls.get(), n);
        if (error == SSL_ERROR_WANT_READ) return Io::Again;
        if (error == SSL_ERROR_WANT_WRITE) {
          tlsWantsWrite = true;
          return Io::Again;
        }
        return Io::Gone;
      }
      tlsWantsWrite = false;
      got = static_cast<size_t>(n);
    } else {
      const ssize_t n = recv(socket.Get(), chunk, want, 0);
      if (n == 0) return Io::Gone;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::Again : Io::Gone;
      got = static_cast<size_t>(n);
    }
    if (discarding > 0) {
      discarding -= got;
      if (discarding == 0) return Io::Done;
    } else {
      // The search covers all of `in`, since the blank line may arrive split between two reads.
      in.append(chunk, got);
      // A whole head is read before any more.
      if (!head && in.find("\r\n\r\n") != std::string::npos) return Io::Done;
    }
  }
  // The turn is used up though more may wait; poll() reports the socket again.
  return Io::Done;
}

Io Peer::WriteSome(Clock::duration stallLimit) {
  while (sent < out.size()) {
    const char* from = out.data() + sent;
    const size_t left = out.size() - sent;
    if (tls) {
      ERR_clear_error();
      // The cap keeps the length within an int. After Again, `sent` is unchanged, so the retry
      // offers the same bytes, as OpenSSL requires.
      const int n = SSL_write(tls.get(), from, static_cast<int>(std::min(left, size_t{1} << 20)));
      if (n > 0) {
        sent += static_cast<size_t>(n);
        // Any progress renews the deadline, so the limit bounds a stall, not the whole reply.
        deadline = Clock::now() + stallLimit;
        continue;
      }
      const int error = SSL_get_error(tls.get(), n);
      if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
        tlsWantsRead = error == SSL_ERROR_WANT_READ;
        return Io::Again;
      }
      return Io::Gone;
    }
    const ssize_t n = send(socket.Get(), from, left, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      deadline = Clock::now() + stallLimit;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Io::Again;
    return Io::Gone;
  }
  tlsWantsRead = false;
  return Io::Done;
}

bool Peer::TlsHolds() const {
  // Only phases that read count; otherwise ReadAndAdvance would keep looping while a request waits
  // for its worker.
  return tls && (phase == Phase::Idle || phase == Phase::Reading) && SSL_pending(tls.get()) > 0;
}

}  // namespace tq::tier
