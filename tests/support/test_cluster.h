#pragma once
// The two-node MariaDB Galera cluster that scripts/test starts
// (scripts/galera-test-cluster), its nodes' sockets named in
// TQ_TEST_GALERA_SOCKET_1 and TQ_TEST_GALERA_SOCKET_2, and a database of a
// test's own on it.
#include <memory>
#include <string>

#include "data/connection.h"
#include "support/test_databases.h"

namespace tq::test {

bool ClusterAvailable();

// Skips the test when the cluster is missing outside CI; fails it in CI.
#define TQ_REQUIRE_CLUSTER()                                                                \
  do {                                                                                      \
    if (!::tq::test::ClusterAvailable()) {                                                  \
      if (::tq::test::RunningUnderCi()) FAIL() << "the test Galera cluster is not running"; \
      GTEST_SKIP() << "no test Galera cluster (run scripts/test)";                          \
    }                                                                                       \
  } while (0)

// A node's server, without a database.
std::string NodeServer(int node);

// A fresh database on the cluster, made through node 1, dropped again at the end.
class ClusterDatabase {
 public:
  ClusterDatabase();
  ~ClusterDatabase();
  ClusterDatabase(const ClusterDatabase&) = delete;
  ClusterDatabase& operator=(const ClusterDatabase&) = delete;

  // The connection string of connect.TXT for a program on that node.
  std::string On(int node) const;
  // A connection to the node whose reads wait until it has applied what
  // the cluster committed before them (a node applies a little behind).
  std::unique_ptr<Connection> Synced(int node) const;

 private:
  std::string name_;
};

}  // namespace tq::test
