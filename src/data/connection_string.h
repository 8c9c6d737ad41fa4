#pragma once
// The connection string of connect.TXT: key=value pairs separated by ";",
// keys in any case (Driver=SQLite3;Database=fees.db).
#include <map>
#include <string>
#include <string_view>

namespace tq {

class ConnectionString {
 public:
  explicit ConnectionString(std::string_view text);

  // The value of a key (any letter case); empty when the key is missing.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;

 private:
  std::map<std::string, std::string> values_;  // keys in lower case
};

// The connection string with the value of every Pwd/Password key replaced
// by "***", for error texts. A remote address keeps everything but the
// password of a user written into it (http://user:***@host/).
std::string MaskPassword(std::string_view connectionString);

}  // namespace tq
