#include "data/program_tables.h"

#include "common/text_helpers.h"

namespace tq {

std::string ProgramTableQuery(std::string_view name, SqlDialect dialect) {
  if (dialect == SqlDialect::MariaDB) {
    return "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
           " AND TABLE_NAME = '" + PasteText(name) + "'";
  }
  return "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + PasteText(name) + "'";
}

void EnsureProgramTable(Connection& connection, const ProgramTable& table) {
  const SqlDialect dialect = connection.Dialect();
  if (connection.Query(ProgramTableQuery(table.name, dialect)).Value(0).value_or("0") != "0") return;
  try {
    connection.Execute(table.creation(dialect));
  } catch (const DbError& error) {
    // On a cluster another node's first run may be making it at the same
    // moment, and the one DDL rolls the other back: the table is there.
    if (error.Kind() == DbFailureKind::Conflict &&
        connection.Query(ProgramTableQuery(table.name, dialect)).Value(0).value_or("0") != "0") {
      return;
    }
    // Only an account that may not create a table (no CREATE right, a file
    // or folder that cannot be written) is told so; other failures pass.
    if (error.Kind() != DbFailureKind::Refused) throw;
    const std::string right = dialect == SqlDialect::MariaDB
                                  ? "本程式的資料庫帳號沒有建立資料表的權限（CREATE）"
                                  : "本程式無法在資料庫檔案中建立資料表（檔案或其資料夾不可寫入）";
    throw ProgramTableMissing(error.Number(),
                              "資料庫缺少" + std::string(table.purpose) + "資料表 " + std::string(table.name) + "，" +
                                  right +
                                  "；請系統管理者依 README「Each class all or nothing, one run at a time」一節的"
                                  " CREATE TABLE 建立，並授予 " + std::string(table.rights) +
                                  " 權限。資料庫的訊息：" + error.Description(),
                              error.Statement());
  }
}

}  // namespace tq
