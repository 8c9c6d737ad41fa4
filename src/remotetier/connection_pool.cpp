#include "remotetier/connection_pool.h"

#include "data/db_error.h"
#include "feerun/class_run_lock.h"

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
      return Borrowed(*this, std::move(connection));
    }
    ++open_;
  }
  try {
    return Borrowed(*this, Open());
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    freed_.notify_one();
    throw;
  }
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
  clusterNode_ = IsClusterNode(*connection);
  SetUpSession(*connection);
  return connection;
}

void ConnectionPool::SetUpSession(Connection& connection) const {
  // The statement time-out: the server cancels a statement that runs
  // longer (MariaDB); SQLite gives up waiting for another writer. Each
  // statement commits on its own.
  const std::string seconds = std::to_string(settings_.statementTimeoutSeconds);
  if (connection.Dialect() == SqlDialect::MariaDB) {
    connection.Execute("SET SESSION max_statement_time = " + seconds + ", autocommit = 1");
  } else {
    connection.Query("PRAGMA busy_timeout = " + seconds + "000");
  }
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
  // Reset before it waits for the next request: a named lock or an open
  // transaction a request left would otherwise block other runs while the
  // connection idles, and the next request would inherit the rest. One
  // that cannot be reset is closed.
  if (!discard) discard = !StartAsNew(*connection);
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
