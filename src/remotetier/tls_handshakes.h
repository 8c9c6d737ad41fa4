#pragma once
// TLS handshakes on a thread of their own: the key exchange costs far more
// processor time than reading a request, and a flood of handshakes must not
// slow the reading thread, the health check among what it answers.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "remotetier/front_peer.h"

namespace tq::tier {

class TlsHandshakes {
 public:
  struct Shaken {
    unsigned long long id = 0;
    Peer peer;
    bool done = false;  // false: failed or ran out of time; the peer is to be closed
  };

  // `front` is signalled whenever a handshake has ended.
  explicit TlsHandshakes(WakeSignal& front);
  ~TlsHandshakes();
  TlsHandshakes(const TlsHandshakes&) = delete;
  TlsHandshakes& operator=(const TlsHandshakes&) = delete;

  // A new connection whose handshake is to be done by its deadline.
  void Add(unsigned long long id, Peer peer);
  // The handshakes ended since the last call.
  std::vector<Shaken> TakeEnded();

 private:
  void Run();

  WakeSignal& front_;
  WakeSignal wake_;
  std::mutex mutex_;
  std::vector<Shaken> incoming_;
  std::vector<Shaken> ended_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tq::tier
