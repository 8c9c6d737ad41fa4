#include "remotetier/tls_handshakes.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>

namespace tq::tier {

TlsHandshakes::TlsHandshakes(WakeSignal& front) : front_(front) {
  thread_ = std::thread([this] { Run(); });
}

TlsHandshakes::~TlsHandshakes() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.Signal();
  thread_.join();
}

void TlsHandshakes::Add(unsigned long long id, Peer peer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    incoming_.push_back({id, std::move(peer), false});
  }
  wake_.Signal();
}

std::vector<TlsHandshakes::Shaken> TlsHandshakes::TakeEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Shaken> ended;
  ended.swap(ended_);
  return ended;
}

void TlsHandshakes::Run() {
  std::map<unsigned long long, Peer> shaking;
  std::vector<pollfd> polled;
  std::vector<unsigned long long> polledIds;
  for (;;) {
    std::vector<Shaken> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      for (Shaken& added : incoming_) shaking.emplace(added.id, std::move(added.peer));
      incoming_.clear();
    }
    polled.assign(1, {wake_.Fd(), POLLIN, 0});
    polledIds.assign(1, 0);
    Clock::time_point nearest = Clock::now() + std::chrono::hours(1);
    for (const auto& [id, peer] : shaking) {
      nearest = std::min(nearest, peer.deadline);
      polled.push_back({peer.socket.Get(), static_cast<short>(peer.tlsWantsWrite ? POLLOUT : POLLIN), 0});
      polledIds.push_back(id);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    if (poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 3600000))) < 0 &&
        errno != EINTR) {
      // Nothing is polled then: every handshake waiting ends as failed.
      for (auto& [id, peer] : shaking) ended.push_back({id, std::move(peer), false});
      shaking.clear();
    }
    if (polled[0].revents & POLLIN) wake_.Drain();
    for (size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      const auto at = shaking.find(polledIds[i]);
      if (at == shaking.end()) continue;
      Peer& peer = at->second;
      ERR_clear_error();
      const int n = SSL_accept(peer.tls.get());
      if (n != 1) {
        const int error = SSL_get_error(peer.tls.get(), n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
          peer.tlsWantsWrite = error == SSL_ERROR_WANT_WRITE;
          continue;
        }
      }
      peer.tlsWantsWrite = false;
      ended.push_back({at->first, std::move(peer), n == 1});
      shaking.erase(at);
    }
    const Clock::time_point now = Clock::now();
    for (auto at = shaking.begin(); at != shaking.end();) {
      if (now < at->second.deadline) {
        ++at;
        continue;
      }
      ended.push_back({at->first, std::move(at->second), false});
      at = shaking.erase(at);
    }
    if (!ended.empty()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Shaken& shaken : ended) ended_.push_back(std::move(shaken));
      }
      front_.Signal();
    }
  }
}

}  // namespace tq::tier
