/*
 * Finds the nodes through environment variables and gives each ClusterDatabase its own database,
 * created and dropped through node 1 and reached through the node a test asks for.
 */
#include "support/test_cluster.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tq::test {
namespace {

std::string NodeSocket(int node) {
  const char* value = std::getenv(("TQ_TEST_GALERA_SOCKET_" + std::to_string(node)).c_str());
  return value ? value : "";
}

}  // namespace

// An unset variable and an empty one count alike as a missing node; no connection is tried.
bool ClusterAvailable() { return !NodeSocket(1).empty() && !NodeSocket(2).empty(); }

std::string NodeServer(int node) { return "Driver=MariaDB;Socket=" + NodeSocket(node) + ";Uid=root;Pwd="; }

ClusterDatabase::ClusterDatabase() {
  // The process id separates test processes, the counter the databases within one: process 42
  // makes tq_cluster_42_0, then tq_cluster_42_1.
  static std::atomic<int> counter{0};
  name_ = "tq_cluster_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  auto server = OpenDirectConnection(NodeServer(1), "/");
  server->Execute("DROP DATABASE IF EXISTS " + name_);
  server->Execute("CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
}

ClusterDatabase::~ClusterDatabase() {
  try {
    OpenDirectConnection(NodeServer(1), "/")->Execute("DROP DATABASE IF EXISTS " + name_);
  } catch (...) {
    // scripts/test removes the whole cluster in any case.
  }
}

std::string ClusterDatabase::On(int node) const { return NodeServer(node) + ";Database=" + name_; }

std::unique_ptr<Connection> ClusterDatabase::Synced(int node) const {
  auto db = OpenDirectConnection(On(node), "/");
  // The setting holds for this session alone, so each new connection has to set it.
  db->Execute("SET SESSION wsrep_sync_wait=1");
  return db;
}

}  // namespace tq::test
