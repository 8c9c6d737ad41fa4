#include "remotetier/database_probe.h"

#include <memory>

#include "data/connection.h"
#include <exception>

namespace tq::tier {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kLookEvery = 1s;
// A look answered longer ago than this no longer counts.
constexpr auto kAnswerCounts = 3s;
// The probe's own reads and writes give up sooner than a clerk's would.
constexpr const char* kProbeTimeouts = ";ReadTimeout=2;WriteTimeout=2";

}  // namespace

DatabaseProbe::DatabaseProbe(ProbeSettings settings)
    : settings_(std::move(settings)), lastAnswer_(Clock::now().time_since_epoch().count()) {
  thread_ = std::thread([this] { Look(); });
}

DatabaseProbe::~DatabaseProbe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

bool DatabaseProbe::Reachable() const {
  const Clock::time_point answered{Clock::duration(lastAnswer_.load())};
  return Clock::now() - answered < kAnswerCounts;
}

void DatabaseProbe::Look() {
  std::unique_ptr<Connection> connection;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      if (!connection) connection = OpenDirectConnection(settings_.connectionString + kProbeTimeouts, settings_.baseFolder);
      connection->Query("SELECT 1");
      lastAnswer_ = Clock::now().time_since_epoch().count();
    } catch (const std::exception&) {
      // Opened again at the next look: the server may be back by then.
      connection.reset();
    }
    lock.lock();
    stopped_.wait_for(lock, kLookEvery, [this] { return stopping_; });
  }
}

}  // namespace tq::tier
