#pragma once
// The program's own tables beside the school's: the run lock, the run
// record and the prepayments each run offset. A school's database lacks
// them, so the program makes each where it is missing, with CREATE TABLE IF
// NOT EXISTS and never inside a unit of work (on MariaDB a CREATE commits
// what the session has open); where the account may not, the clerk is told
// which right is missing and where the DDL is.
#include <string>
#include <string_view>

#include "data/connection.h"
#include "data/db_error.h"

namespace tq {

struct ProgramTable {
  std::string_view name;     // TQ_RUN_RECORD
  std::string_view purpose;  // 轉檔紀錄, as the clerk reads it
  std::string_view rights;   // what the clerks' account needs on it: SELECT, INSERT
  std::string (*creation)(SqlDialect dialect);
};

// How many tables of that name the database holds: 0 or 1.
std::string ProgramTableQuery(std::string_view name, SqlDialect dialect);

// A program table is missing and could not be made: the description tells
// the clerk which right is missing and where the DDL is.
class ProgramTableMissing : public DbError {
 public:
  using DbError::DbError;
};

// Makes the table when the database lacks it. Throws ProgramTableMissing
// when it cannot be made, DbError for other failures.
void EnsureProgramTable(Connection& connection, const ProgramTable& table);

}  // namespace tq
