#pragma once
// The tier's database connections: each request borrows one for itself and
// gives it back at its end, so that no request sees another's work. The
// direct drivers' connections are not shared between threads.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "data/connection.h"

namespace tq::tier {

struct PoolSettings {
  std::string connectionString;
  std::string baseFolder;  // a relative SQLite path is taken from here
  size_t size = 8;
  int statementTimeoutSeconds = 30;
};

class ConnectionPool {
 public:
  explicit ConnectionPool(PoolSettings settings);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // One connection for one request; back to the pool at its end, its
  // session reset, so that every request starts on a session as new,
  // unless it met an error, after which its state is not known and it is
  // closed. On a node of a Galera cluster every connection is closed at
  // the end of its request: a reset session no longer reads causally.
  class Borrowed {
   public:
    Borrowed(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(&pool), connection_(std::move(connection)) {}
    Borrowed(Borrowed&& other) noexcept = default;
    Borrowed& operator=(Borrowed&&) = delete;
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    ~Borrowed();

    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }
    void Discard() { discard_ = true; }
    // The tier's stop ended its statement.
    bool Interrupted() const { return pool_->WasInterrupted(connection_.get()); }
    // For a request that lends the connection on for a while; it must be
    // back here before the loan ends.
    std::unique_ptr<Connection>& Owned() { return connection_; }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
    bool discard_ = false;
  };

  // Waits while every connection is in use. Throws DbError when a new
  // connection cannot be opened.
  Borrowed Take();

  // Ends the statements of every connection lent now: the tier's stop
  // after its grace.
  void InterruptInFlight();

 private:
  std::unique_ptr<Connection> Open();
  Borrowed Lend(std::unique_ptr<Connection> connection);
  // The session every request finds: the statement time-out, autocommit,
  // the cluster's causal reads.
  void SetUpSession(Connection& connection) const;
  // False when the session could not be reset.
  bool StartAsNew(Connection& connection) const noexcept;
  void GiveBack(std::unique_ptr<Connection> connection, bool discard);
  bool WasInterrupted(const Connection* connection);

  PoolSettings settings_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::set<Connection*> lent_;
  std::set<const Connection*> interrupted_;
  size_t open_ = 0;
  std::atomic<bool> clusterNode_ = false;  // the database is a node of a Galera cluster
};

}  // namespace tq::tier
