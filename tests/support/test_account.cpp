/*
 * Creates a database user over the administrator's connection and builds a connection string that
 * logs in as that user. The connection is held by reference and must outlive the account, because
 * the grants and the final DROP USER run on it.
 */
#include "support/test_account.h"

#include <unistd.h>

#include "data/connection_string.h"

namespace tq::test {

TestAccount::TestAccount(Connection& admin, const std::string& connectionString, std::string_view name)
    : admin_(admin),
      user_(std::string(name) + "_" + std::to_string(getpid())),
      account_("'" + user_ + "'@'localhost'"),
      database_(tq::ConnectionString(connectionString).Get("Database")),
      password_(user_ + "-pw") {
  admin_.Execute("CREATE USER " + account_ + " IDENTIFIED BY '" + password_ + "'");
  // Keeps what stands before ";Uid=" and appends the new login: with process id 42 and the name
  // "check", "Socket=/s;Uid=root;Pwd=;Database=d" becomes
  // "Socket=/s;Uid=check_42;Pwd=check_42-pw;Database=d".
  connectionString_ = connectionString.substr(0, connectionString.find(";Uid=")) + ";Uid=" + user_ +
                      ";Pwd=" + password_ + (database_.empty() ? std::string() : ";Database=" + database_);
}

TestAccount::~TestAccount() {
  try {
    admin_.Execute("DROP USER " + account_);
  } catch (...) {
    // The suite's server is removed with everything in it.
  }
}

void TestAccount::Grant(const std::string& rights, const std::string& table) {
  admin_.Execute("GRANT " + rights + " ON " + database_ + "." + table + " TO " + account_);
}

void TestAccount::Grant(const std::vector<std::pair<std::string, std::string>>& rightsOnTables) {
  for (const auto& [rights, table] : rightsOnTables) Grant(rights, table);
}

}  // namespace tq::test
