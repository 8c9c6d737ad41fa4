#include "feedata/schema.h"

#include <string_view>

namespace tq {
namespace {

// A text column holds at most `width` characters; an amount column has no width.
struct Column {
  std::string_view name;
  int width;  // 0 = amount
};

struct Table {
  std::string_view name;
  std::vector<Column> columns;
};

struct Index {
  std::string_view name;
  std::string_view table;
  std::string_view columns;
};

constexpr int kAmount = 0;

// Widths: codes 10, numbers of students, classes and users 20, months 8,
// dates 10 and times 8 (a little room beyond the stored forms, so a stray
// value fails nowhere that SQLite would take it), remarks 100.
constexpr Column kBranch{"BRANCH", 10};
constexpr Column kClassNo{"CLASS_NO", 20};
constexpr Column kFeeYm{"FEE_YM", 8};
constexpr Column kStudNo{"STUD_NO", 20};
constexpr Column kDataSeq{"DATA_SEQ", 10};
constexpr Column kFeeKind{"FEE_KIND", 10};
constexpr Column kFeeWay{"FEE_WAY", 1};
constexpr Column kEntryId{"ENTRY_ID", 20};
constexpr Column kEntryDate{"ENTRY_DATE", 10};
constexpr Column kEntryTime{"ENTRY_TIME", 8};
constexpr Column kModifyId{"MODIFY_ID", 20};
constexpr Column kModifyDate{"MODIFY_DATE", 10};
constexpr Column kModifyTime{"MODIFY_TIME", 8};

const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      // Fee lines.
      {"TQT08",
       {kBranch, kClassNo, kFeeYm, kStudNo, kDataSeq, kFeeKind, kFeeWay,
        {"FEE_AMT", kAmount}, {"DISC_AMT", kAmount}, {"ADJ_AMT", kAmount},
        {"REMK", 100}, {"REMK2", 100},
        kEntryId, kEntryDate, kEntryTime, kModifyId, kModifyDate, kModifyTime}},
      // Monthly receivable summary.
      {"TQM05",
       {kBranch, kClassNo, kFeeYm, kFeeWay, kStudNo,
        {"COLL_AMT", kAmount}, {"PAY_AMT", kAmount}, {"MONTH_COLL_AMT", kAmount}, {"MONTH_PAY_AMT", kAmount},
        {"ACCT_EMP", 20},
        kEntryId, kEntryDate, kEntryTime, kModifyId, kModifyDate, kModifyTime}},
      // Prepayments.
      {"TQM06", {kBranch, kStudNo, kClassNo, {"PREPAY_AMT", kAmount}, {"ACTIVE_YM", 10}, {"PROC_YN", 1}}},
      // Class fee templates.
      {"TQT01", {kBranch, kClassNo, kDataSeq, kFeeKind, kFeeWay, {"FEE_AMT", kAmount}, {"FEE_YYMM", 200}}},
      // Class enrolments.
      {"TQT02", {kBranch, kClassNo, kStudNo, {"STATUS_CODE", 2}, {"ST_DATE", 10}, {"UPDATE_DATE", 10}}},
      // Fee kinds of a branch.
      {"TQC05", {kBranch, kFeeKind, {"FEE_KIND_DESC", 60}, kFeeWay, {"FEE_AMT", kAmount}, {"REMK", 100}}},
      // Classes.
      {"TQM02",
       {kBranch, {"CLASS_KEY", 20}, kClassNo, {"CLASS_NAME_CHI", 60}, {"ST_DATE", 10}, {"CLASS_KIND", 10},
        {"CLASS_YEAR", 10}, {"STATUS_CODE", 2}}},
      // Class kinds.
      {"TQC02", {{"CLASS_KIND", 10}, {"CLASS_KIND_DESC", 60}}},
      // Operators, their groups, and the programs granted to a group.
      {"PMC01", {{"USER_ID", 20}}},
      {"PMT03", {{"USER_ID", 20}, {"GROUP_ID", 20}}},
      {"PMT01", {{"GROUP_ID", 20}, {"PROG_ID", 20}}},
      // Connection tests count their rows only.
      {"ZTM00", {{"SYS_ID", 20}}},
      {"FNC01", {{"FNC_ID", 20}}},
  };
  return tables;
}

// What the run's statements filter and join on.
const std::vector<Index>& Indexes() {
  static const std::vector<Index> indexes = {
      {"IX_TQT08_CLASS_MONTH", "TQT08", "BRANCH, CLASS_NO, FEE_YM, STUD_NO"},
      {"IX_TQM05_CLASS_MONTH", "TQM05", "BRANCH, CLASS_NO, FEE_YM, STUD_NO"},
      {"IX_TQM06_STUDENT", "TQM06", "BRANCH, STUD_NO"},
      {"IX_TQT01_CLASS", "TQT01", "BRANCH, CLASS_NO"},
      {"IX_TQT02_CLASS", "TQT02", "BRANCH, CLASS_NO, STUD_NO"},
      {"IX_TQC05_KIND", "TQC05", "BRANCH, FEE_KIND"},
      {"IX_TQM02_BRANCH", "TQM02", "BRANCH"},
      {"IX_TQC02_KIND", "TQC02", "CLASS_KIND"},
      {"IX_PMT03_USER", "PMT03", "USER_ID"},
      {"IX_PMT01_GROUP", "PMT01", "GROUP_ID"},
  };
  return indexes;
}

std::string ColumnType(const Column& column, SqlDialect dialect) {
  if (column.width == kAmount) return dialect == SqlDialect::MariaDB ? "DECIMAL(18,4)" : "NUMERIC";
  return "VARCHAR(" + std::to_string(column.width) + ")";
}

std::string CreateTable(const Table& table, SqlDialect dialect) {
  std::string text = "CREATE TABLE " + std::string(table.name) + " (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::string(table.columns[i].name) + " " + ColumnType(table.columns[i], dialect) + " NULL";
  }
  text += ")";
  // utf8mb4_bin pads with blanks when it compares ('A' = 'A  '); the
  // no-pad form compares exactly, as SQLite does.
  if (dialect == SqlDialect::MariaDB) text += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin";
  return text;
}

}  // namespace

std::vector<std::string> FeeTableNames() {
  std::vector<std::string> names;
  for (const Table& table : Tables()) names.emplace_back(table.name);
  return names;
}

std::vector<std::string> FeeSchemaStatements(SqlDialect dialect) {
  std::vector<std::string> statements;
  for (const Table& table : Tables()) statements.push_back(CreateTable(table, dialect));
  for (const Index& index : Indexes()) {
    statements.push_back("CREATE INDEX " + std::string(index.name) + " ON " + std::string(index.table) + " (" +
                         std::string(index.columns) + ")");
  }
  return statements;
}

void CreateFeeSchema(Connection& connection) {
  for (const std::string& statement : FeeSchemaStatements(connection.Dialect())) connection.Execute(statement);
}

}  // namespace tq
