#include "data/program_tables.h"

#include "common/installed_guides.h"
#include "common/text_helpers.h"

namespace tq {

std::string ProgramTableQuery(std::string_view name, SqlDialect dialect) {
  if (dialect == SqlDialect::MariaDB) {
    return "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
           " AND TABLE_NAME = '" + PasteText(name) + "'";
  }
  return "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + PasteText(name) + "'";
}

namespace {

void MakeProgramTable(Connection& connection, const ProgramTable& table) {
  const SqlDialect dialect = connection.Dialect();
  if (connection.Query(ProgramTableQuery(table.name, dialect)).Value(0).value_or("0") != "0") return;
  try {
    connection.Execute(table.creation(dialect));
  } catch (const DbError& error) {
    // Only an account that may not create a table (no CREATE right, a file
    // or folder that cannot be written) is told so; other failures pass.
    if (error.Kind() != DbFailureKind::Refused) throw;
    const std::string right = dialect == SqlDialect::MariaDB
                                  ? "本程式的資料庫帳號沒有建立資料表的權限（CREATE）"
                                  : "本程式無法在資料庫檔案中建立資料表（檔案或其資料夾不可寫入）";
    throw ProgramTableMissing(error.Number(),
                              "資料庫缺少" + std::string(table.purpose) + "資料表 " + std::string(table.name) + "，" +
                                  right +
                                  "；請系統管理者依 " + std::string(kProgramTablesGuide) +
                                  " 的 CREATE TABLE 建立，並授予 " + std::string(table.rights) +
                                  " 權限。資料庫的訊息：" + error.Description(),
                              error.Statement());
  }
}

// On a cluster another node's first run may be making the program's
// tables at the same moment; the one's DDL rolls back what the other has
// in hand, the look at the tables included. Looked at again, a table the
// other made is there.
constexpr int kTriesAfterAConflict = 5;

}  // namespace

void EnsureProgramTable(Connection& connection, const ProgramTable& table) {
  for (int attempt = 1;; ++attempt) {
    try {
      MakeProgramTable(connection, table);
      return;
    } catch (const DbError& error) {
      if (error.Kind() != DbFailureKind::Conflict || attempt >= kTriesAfterAConflict) throw;
    }
  }
}

}  // namespace tq
