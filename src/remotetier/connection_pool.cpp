#include "remotetier/connection_pool.h"

#include "data/db_error.h"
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

namespace {

// Asked once, when the pool opens a connection: every connection of the
// pool reaches the same database.
bool IsClusterNode(Connection& connection) {
  if (connection.Dialect() != SqlDialect::MariaDB) return false;
  try {
    return connection.Query(ClusterNodeQuery()).Value(0).value_or("0") == "1";
  } catch (const DbError&) {
    // A server built without cluster support has no such variable.
    return false;
  }
}

}  // namespace

std::unique_ptr<Connection> ConnectionPool::Open() {
  std::unique_ptr<Connection> connection = OpenDirectConnection(settings_.connectionString, settings_.baseFolder);
  // Once seen a node, always: a probe that failed on one connection must
  // not turn the causal reads off for the others.
  if (IsClusterNode(*connection)) clusterNode_ = true;
  SetUpSession(*connection);
  return connection;
}

void ConnectionPool::SetUpSession(Connection& connection) const {
  // A statement that runs longer than the time-out is ended, on either
  // database, however it spends its time.
  connection.LimitStatementTime(settings_.statementTimeoutSeconds);
  // Each statement commits on its own.
  if (connection.Dialect() == SqlDialect::MariaDB) connection.Execute("SET SESSION autocommit = 1");
  // Behind a balancer a client's statements reach several tiers and, on a
  // cluster, several nodes: each read must see what the client's earlier
  // statements wrote on another node, or a verify loop never clears.
  if (clusterNode_) connection.Execute(CausalReadsStatement());
}

bool ConnectionPool::StartAsNew(Connection& connection) const noexcept {
  try {
    connection.ResetSession();
    SetUpSession(connection);
    return true;
  } catch (...) {
    return false;
  }
}

void ConnectionPool::GiveBack(std::unique_ptr<Connection> connection, bool discard) {
  {
    // No interrupt reaches a connection once it is back or closed.
    std::lock_guard<std::mutex> lock(mutex_);
    lent_.erase(connection.get());
    if (interrupted_.erase(connection.get()) > 0) discard = true;
  }
  // Reset before it waits for the next request: a named lock or an open
  // transaction a request left would otherwise block other runs while the
  // connection idles, and the next request would inherit the rest. One
  // that cannot be reset is closed. On a cluster node the server's reset
  // leaves the session's causal reads off for good (the variable still
  // reads 1, but no read waits for the node to catch up), so each request
  // has a session of its own there.
  if (!discard) discard = clusterNode_ || !StartAsNew(*connection);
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
