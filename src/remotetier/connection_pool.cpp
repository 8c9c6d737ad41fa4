#include "remotetier/connection_pool.h"

#include "data/run_lock.h"

namespace tq::tier {

ConnectionPool::ConnectionPool(PoolSettings settings) : settings_(std::move(settings)) {}

ConnectionPool::Borrowed::~Borrowed() {
  if (pool_ && connection_) pool_->GiveBack(std::move(connection_), discard_);
}

ConnectionPool::Borrowed ConnectionPool::Take() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return !idle_.empty() || open_ < settings_.size; });
    if (!idle_.empty()) {
      std::unique_ptr<Connection> connection = std::move(idle_.back());
      idle_.pop_back();
      lent_.insert(connection.get());
      return Borrowed(*this, std::move(connection));
    }
    ++open_;
  }
  try {
    return Lend(Open());
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    freed_.notify_one();
    throw;
  }
}

ConnectionPool::Borrowed ConnectionPool::Lend(std::unique_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  lent_.insert(connection.get());
  return Borrowed(*this, std::move(connection));
}

void ConnectionPool::InterruptInFlight() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : lent_) {
    interrupted_.insert(connection);
    connection->InterruptStatement();
  }
}

bool ConnectionPool::WasInterrupted(const Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_.count(connection) > 0;
}

std::unique_ptr<Connection> ConnectionPool::Open() const {
  std::unique_ptr<Connection> connection = OpenDirectConnection(settings_.connectionString, settings_.baseFolder);
  // A statement that runs longer than the time-out is ended, on either
  // database, however it spends its time.
  connection->LimitStatementTime(settings_.statementTimeoutSeconds);
  // Behind a balancer a client's statements reach several tiers and, on a
  // cluster, several nodes: each read must see what the client's earlier
  // statements wrote on another node, or a verify loop never clears.
  ReadWhatTheClusterCommitted(*connection);
  return connection;
}

void ConnectionPool::GiveBack(std::unique_ptr<Connection> connection, bool discard) {
  {
    // No interrupt reaches a connection once it is back or closed.
    std::lock_guard<std::mutex> lock(mutex_);
    lent_.erase(connection.get());
    if (interrupted_.erase(connection.get()) > 0) discard = true;
  }
  if (discard) connection.reset();  // closed outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  if (discard) {
    --open_;
  } else {
    idle_.push_back(std::move(connection));
  }
  freed_.notify_one();
}

}  // namespace tq::tier
