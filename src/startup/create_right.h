#pragma once
// Whether a MariaDB account may create a table, read from its grants as
// SHOW GRANTS lists them (its own and its active roles'): a CREATE cannot
// be tried without being done, as DDL commits at once.
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// True when a line grants CREATE (or ALL PRIVILEGES) on *.*, on a database
// whose name or pattern (% and _, \ escaping them) takes `database`, or on
// the table itself.
bool GrantsAllowCreate(const std::vector<std::string>& grantLines, std::string_view database, std::string_view table);

}  // namespace tq
