#pragma once
// A MariaDB account of a test's own on the suite's server, as a school's
// administrator makes one for the clerks or the tier: the rights the test
// grants on its database and no others, dropped again at the end.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/connection.h"

namespace tq::test {

class TestAccount {
 public:
  // `connectionString`: the test database's, as the administrator reaches
  // it; `name`: a prefix of the user's name, made unique per process.
  TestAccount(Connection& admin, const std::string& connectionString, std::string_view name);
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  // GRANT `rights` ON <the test database>.`table`.
  void Grant(const std::string& rights, const std::string& table);
  void Grant(const std::vector<std::pair<std::string, std::string>>& rightsOnTables);

  const std::string& User() const { return user_; }
  const std::string& Account() const { return account_; }  // 'user'@'localhost'
  const std::string& Database() const { return database_; }
  const std::string& Password() const { return password_; }
  // The server, this account and its password, the test database.
  const std::string& ConnectionString() const { return connectionString_; }

 private:
  Connection& admin_;
  std::string user_;
  std::string account_;
  std::string database_;
  std::string password_;
  std::string connectionString_;
};

}  // namespace tq::test
