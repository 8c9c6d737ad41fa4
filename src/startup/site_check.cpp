/*
 * Checks whether a site's set-up can carry a run and returns the findings in the order they were
 * made. CheckWholeSite finds the program folder and reads connect.TXT; its text decides between
 * CheckDirect, which opens the database and tries each right in a unit of work that is rolled
 * back, and CheckRemote, which asks the tier. A step that later ones depend on can end the check
 * early. RunTables and ProgramTableUses drive both ways, so a change in what a run reads or writes
 * must be entered there.
 */
#include "startup/site_check.h"

#include <cstdlib>
#include <exception>
#include <optional>

#include "common/installed_guides.h"
#include "common/number_text.h"
#include "data/connection_advice.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/named_database.h"
#include "data/open_connection.h"
#include "data/program_context.h"
#include "data/remote_client.h"
#include "data/remote_wire.h"
#include "data/program_tables.h"
#include "data/run_lock.h"
#include "feerun/run_kept_rows.h"
#include "feerun/run_prepayments.h"
#include "feerun/run_record.h"
#include "data/statement_signing.h"
#include "data/text_file.h"
#include "data/tier_health.h"
#include "startup/create_right.h"
#include "startup/startup.h"

namespace tq {
namespace {

// What to do when the check itself broke off (a connection lost half-way).
constexpr const char* kCheckAgain = "請再檢查一次，仍中斷時請把這一行告知系統管理者";


// Collects the findings in the order they are shown. Take moves the list out, so it is called
// once, at the end.
class Findings {
 public:
  void Holds(std::string text) { list_.push_back({FindingVerdict::Holds, std::move(text)}); }
  void Note(std::string text) { list_.push_back({FindingVerdict::Note, std::move(text)}); }
  void Fails(std::string text) { list_.push_back({FindingVerdict::Fails, std::move(text)}); }
  std::vector<SiteFinding> Take() { return std::move(list_); }

 private:
  std::vector<SiteFinding> list_;
};

// The database's (or the tier's) number and text; the program's own
// failures (number -1) by their text alone.
std::string DatabaseMessage(const DbError& error) {
  if (error.Number() == -1) return error.Description();
  return "錯誤 " + std::to_string(error.Number()) + "：" + error.Description();
}

// What a run does with a table beyond reading it, and the columns its
// updates set (a grant may name columns).
struct TableUse {
  // The defaults describe a table that is read and not written, so an entry with a name alone
  // means just that.
  std::string table;
  bool inserts = false;
  std::vector<std::string> updatedColumns{};
  bool deletes = false;
};

// The tables a run writes and the tables it (with start-up and the
// window's loading) reads.
const std::vector<TableUse>& RunTables() {
  // The order here is the order of the findings. The flags decide which probes ProbesOf makes:
  // TQM06 gets SELECT and UPDATE, TQT01 gets SELECT alone.
  static const std::vector<TableUse> tables = {
      {"TQT08", true, {"FEE_AMT", "ADJ_AMT"}, true},
      {"TQM05", true, {}, true},
      {"TQM06", false, {"PROC_YN", "CLASS_NO"}, false},
      {"TQT01"},
      {"TQT02"},
      {"TQC05"},
      {"TQM02"},
      {"TQC02"},
      {"PMC01"},
      {"PMT03"},
      {"PMT01"},
  };
  return tables;
}

// The program's own tables: every class claims its run-lock row, keeps the
// prepayments its offset takes and writes its record; an undo deletes the
// kept prepayments it puts back.
struct ProgramTableUse {
  // A reference, so the table's definition must outlive the list below, which lasts as long as the
  // program.
  const ProgramTable& table;
  TableUse use;
};

const std::vector<ProgramTableUse>& ProgramTableUses() {
  static const std::vector<ProgramTableUse> uses = {
      // A claim is an insert that updates the row it meets (ON DUPLICATE KEY
      // UPDATE), which MariaDB lets only an account that may update every column.
      {kRunLockTable,
       {"TQ_RUN_LOCK", true, {"BRANCH", "CLASS_NO", "FEE_YM", "HOLDER", "LEASE_ID", "LEASE_UNTIL", "CLAIMED_AT"}, false}},
      {kRunRecordTable, {"TQ_RUN_RECORD", true, {}, false}},
      {kRunPrepaymentTable, {"TQ_RUN_PREPAYMENT", true, {}, true}},
      {kRunKeptRowTable, {"TQ_RUN_KEPT_ROW", true, {}, true}},
  };
  return uses;
}

// CheckRemoteRights uses this to name the tables whose write rights it leaves untried.
bool Written(const TableUse& use) { return use.inserts || !use.updatedColumns.empty() || use.deletes; }

// One right a run uses, tried by a statement that touches no row: the
// server checks the right before it looks for rows.
struct RightProbe {
  const char* right;  // as a GRANT names it
  const char* word;   // as the clerk reads it
  std::string statement;
};

// The condition is false for every row, so the right is tested and an empty result comes back.
// TableProbeRead sends this same statement through the tier.
std::string ReadProbe(const std::string& table) { return "SELECT * FROM " + table + " WHERE 1 = 0"; }

// Selecting from the table itself makes the columns match without listing them. The statement
// needs SELECT as well as INSERT, so an account without SELECT has both reported as refused.
std::string InsertProbe(const std::string& table) {
  return "INSERT INTO " + table + " SELECT * FROM " + table + " WHERE 1 = 0";
}

// Each column is set to itself, as in "UPDATE TQT08 SET FEE_AMT = FEE_AMT, ADJ_AMT = ADJ_AMT WHERE
// 1 = 0". Naming the columns matters because a grant may cover some of them and not others. The
// list must not be empty, or the statement has nothing after SET; ProbesOf sees to that.
std::string UpdateProbe(const TableUse& use) {
  std::string s = "UPDATE " + use.table + " SET ";
  for (size_t i = 0; i < use.updatedColumns.size(); ++i) {
    if (i > 0) s += ", ";
    s += use.updatedColumns[i] + " = " + use.updatedColumns[i];
  }
  s += " WHERE 1 = 0";
  return s;
}

std::string DeleteProbe(const std::string& table) { return "DELETE FROM " + table + " WHERE 1 = 0"; }

// Reading is tried for every table, and the other rights where the use asks for them. This order
// is also the order of the rights in the GRANT text offered to the administrator.
std::vector<RightProbe> ProbesOf(const TableUse& use) {
  std::vector<RightProbe> probes = {{"SELECT", "讀取", ReadProbe(use.table)}};
  if (use.inserts) probes.push_back({"INSERT", "新增", InsertProbe(use.table)});
  if (!use.updatedColumns.empty()) probes.push_back({"UPDATE", "修改", UpdateProbe(use)});
  if (use.deletes) probes.push_back({"DELETE", "刪除", DeleteProbe(use.table)});
  return probes;
}

std::string Joined(const std::vector<std::string>& words, const std::string& separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

// The MariaDB account and database, as a GRANT names them; empty on SQLite.
struct Account {
  std::string user;      // 'clerk'@'localhost'
  std::string database;  // tq
};

Account AccountOf(Connection& connection) {
  if (connection.Dialect() != SqlDialect::MariaDB) return {};
  // CURRENT_USER() gives the account the server matched the login to, which is the one whose
  // grants count and which a GRANT has to name.
  const ResultSet row = connection.Query("SELECT CURRENT_USER(), DATABASE()");
  const std::string user = row.Value(0).value_or("");
  // Splits at the last @, since a user name may hold one itself: clerk@localhost becomes
  // 'clerk'@'localhost'.
  const size_t at = user.rfind('@');
  Account account;
  account.user = at == std::string::npos ? "'" + user + "'" : "'" + user.substr(0, at) + "'@'" + user.substr(at + 1) + "'";
  account.database = row.Value(1).value_or("");
  return account;
}

// A right the server refused to the account, which a GRANT gives.
bool RefusedByGrants(SqlDialect dialect, const DbError& error) {
  return dialect == SqlDialect::MariaDB && error.Kind() == DbFailureKind::Refused;
}

// Tries each right of the table on the open unit of work; one finding.
void CheckTableRights(Connection& connection, const Account& account, const TableUse& use, const std::string& head,
                      Findings& findings) {
  std::vector<std::string> allowed;
  std::vector<std::string> refusedWords;
  std::vector<std::string> refusedRights;
  // Keeps the first refusal, whose message and kind stand for the whole table. A refused probe
  // does not stop the loop, so one finding lists all the rights that are lacking.
  std::optional<DbError> first;
  for (const RightProbe& probe : ProbesOf(use)) {
    try {
      connection.Execute(probe.statement);
      allowed.push_back(probe.word);
    } catch (const DbError& error) {
      refusedWords.push_back(std::string(probe.word) + "（" + probe.right + "）");
      refusedRights.push_back(probe.right);
      if (!first) first = error;
    }
  }
  if (!first) {
    findings.Holds(head + "：可" + Joined(allowed, "、"));
    return;
  }
  std::string text = head + "：";
  if (!allowed.empty()) text += "可" + Joined(allowed, "、") + "，";
  text += "不能" + Joined(refusedWords, "、") + "（資料庫的訊息：" + DatabaseMessage(*first) + "）";
  // A refusal by grants is answered with the statement that cures it: with INSERT and DELETE
  // refused on TQT08 in tq, "GRANT INSERT, DELETE ON tq.TQT08 TO 'clerk'@'localhost';". Other
  // failures point to a wrong database or a table that is not there.
  if (RefusedByGrants(connection.Dialect(), *first)) {
    text += "；請系統管理者授權：GRANT " + Joined(refusedRights, ", ") + " ON " + account.database + "." + use.table +
            " TO " + account.user + ";";
  } else {
    text += "；請確認 connect.TXT 所指的是學校的學費資料庫，且這個資料表在其中";
  }
  findings.Fails(text);
}

// A program table: its rights when it is there; otherwise whether the
// first class could make it. SQLite's DDL is rolled back with the unit of
// work, so it is made there and undone; MariaDB's commits at once, so the
// account's grants tell.
void CheckProgramTable(Connection& connection, const Account& account, const ProgramTableUse& program,
                       Findings& findings) {
  const SqlDialect dialect = connection.Dialect();
  const std::string& table = program.use.table;
  const std::string head = "本程式的資料表 " + table;
  // A value other than "0" means the table is there; a result without a value counts as "0", not
  // there.
  if (connection.Query(ProgramTableQuery(table, dialect)).Value(0).value_or("0") != "0") {
    CheckTableRights(connection, account, program.use, head + "（已建立）", findings);
    return;
  }
  if (dialect == SqlDialect::SQLite) {
    try {
      // Relies on the unit of work opened by CheckDirectRights; outside one, the table would stay
      // in the site's database.
      connection.Execute(program.table.creation(dialect));
      findings.Holds(head + "：尚未建立，第一次轉檔時建立（已在不保留的交易中試建成功）");
    } catch (const DbError& error) {
      findings.Fails(head + "：尚未建立，也無法建立（資料庫的訊息：" + DatabaseMessage(error) +
                     "）；請讓本程式的使用者可寫入資料庫檔案及其資料夾，或由系統管理者依 " + std::string(kProgramTablesGuide) +
                     " 的 CREATE TABLE 建立");
    }
    return;
  }
  std::vector<std::string> grants;
  // SHOW GRANTS returns one grant to a row, in the first column.
  const ResultSet listed = connection.Query("SHOW GRANTS");
  for (const DbRow& row : listed.Rows()) {
    if (!row.empty() && row[0]) grants.push_back(*row[0]);
  }
  if (GrantsAllowCreate(grants, account.database, table)) {
    // A table that is not there yet is still a good finding when the account may create it, as the
    // first run does so.
    findings.Holds(head + "：尚未建立；帳號 " + account.user +
                   " 有建立資料表的權限（CREATE，依 SHOW GRANTS），第一次轉檔時建立");
    return;
  }
  // Offers two cures: the administrator creates the table and grants the rights on it, or grants
  // CREATE on the database so that the program can make the table itself.
  findings.Fails(head + "：尚未建立，帳號 " + account.user +
                 " 也沒有建立資料表的權限（CREATE，依 SHOW GRANTS）：轉檔時每個班級都會失敗；請系統管理者依 " +
                 std::string(kProgramTablesGuide) + " 的 CREATE TABLE 建立，再授權 GRANT " + std::string(program.table.rights) + " ON " +
                 account.database + "." + table + " TO " + account.user + ";，或授權 GRANT CREATE ON " +
                 account.database + ".* TO " + account.user + ";");
}

// The rights of every table, tried inside one unit of work that is rolled
// back whatever happens.
void CheckDirectRights(Connection& connection, Findings& findings) {
  const Account account = AccountOf(connection);
  // A database busy with another writer says nothing against the site, so this is a note and the
  // check does not fail for it.
  if (!connection.TryBegin()) {
    findings.Note("另一個程式正在寫入資料庫，各資料表的權限未測試；請在轉檔結束後再檢查");
    return;
  }
  // Takes over the unit of work that TryBegin opened. It is not committed here, so the probes and
  // any trial table are undone when it goes out of scope, also when a check throws.
  Transaction undone(connection, AlreadyBegun{});
  for (const TableUse& use : RunTables()) CheckTableRights(connection, account, use, "資料表 " + use.table, findings);
  for (const ProgramTableUse& program : ProgramTableUses()) CheckProgramTable(connection, account, program, findings);
}

// Reads through the tier; each statement the tier carries out is committed
// at once, so the rights to write are not tried from here.
void CheckRemoteRights(DataAccess& data, Findings& findings) {
  std::vector<std::string> written;
  for (const TableUse& use : RunTables()) {
    const std::string head = "資料表 " + use.table;
    if (Written(use)) written.push_back(use.table);
    try {
      // The optional can be dereferenced unchecked because the name comes from RunTables, one of
      // the two lists TableProbeRead searches.
      data.OpenNamedRead(*TableProbeRead(use.table));
      findings.Holds(head + "：遠端服務可讀取");
    } catch (const DbError& error) {
      findings.Fails(head + "：遠端服務無法讀取（" + DatabaseMessage(error) +
                     "）；請系統管理者確認遠端服務的資料庫帳號有 " + std::string(kTierGuide) + " 列出的權限");
    }
  }
  data.ReleaseDataObjects();
  for (const ProgramTableUse& program : ProgramTableUses()) written.push_back(program.use.table);
  findings.Note("寫入權限（" + Joined(written, "、") +
                "）未測試：遠端模式的每個指令由遠端服務立即確認，無法在不保留的交易中試寫；請在遠端服務的機器上以"
                "遠端服務的連線字串執行 tq47150-batch --check，或比對 " + std::string(kTierGuide) + " 為遠端服務帳號列出的 GRANT");
  for (const ProgramTableUse& program : ProgramTableUses()) {
    const std::string head = "本程式的資料表 " + program.use.table;
    try {
      data.OpenNamedRead(*TableProbeRead(program.use.table));
      findings.Holds(head + "：已建立，遠端服務可讀取");
    } catch (const DbError& error) {
      // A note where a run's own table would fail: this table may simply not exist yet, and the
      // tier makes it when it first handles a class.
      findings.Note(head + "：遠端服務無法讀取（" + DatabaseMessage(error) +
                    "）；尚未建立時，遠端服務在第一次處理班級時建立（其資料庫帳號須有 CREATE 權限），或由系統管理者依 " +
                    std::string(kProgramTablesGuide) + " 的 CREATE TABLE 建立");
    }
    data.ReleaseDataObjects();
  }
}

void CheckProgramRight(DataAccess& data, Findings& findings) {
  const std::string& user = data.Context().UserId;
  // Without a user id there is nobody to look up, so the check fails before asking the database.
  if (user.empty()) {
    findings.Fails("沒有使用者代號：命令列的第一個值是空的；請以呼叫本程式時的四個值檢查（USER_ID ARG2 BRANCH ARG4）");
    return;
  }
  try {
    // The read counts the ways from the user through a group to this program; one is enough.
    const int64_t links = ReadWholeNumber(data.QueryScalar(ProgramRightRead(user, kProgramId)));
    if (links > 0) {
      findings.Holds("使用者 " + user + " 可使用本程式（" + kProgramId + "）：" + std::to_string(links) +
                     " 個群組授權");
    } else {
      findings.Fails("使用者 " + user + " 沒有使用本程式（" + kProgramId + "）的權限：PMC01、PMT03、PMT01 中沒有從" +
                     "這個使用者經其群組到 " + kProgramId + " 的授權；請在使用者管理把 " + user + " 加入有 " +
                     kProgramId + " 的群組");
    }
  } catch (const DbError& error) {
    // Caught here so that the table checks still follow; they show which of the three tables
    // cannot be read.
    findings.Fails("無法查詢使用者 " + user + " 的權限（" + DatabaseMessage(error) + "）；請見下列 PMC01、PMT03、PMT01 的權限");
  }
}

// Start-up's own connection test, told as start-up would tell it. True
// when it passed.
bool TellConnectionTest(const ConnectionTest& test, Findings& findings, const std::string& signingFile = std::string()) {
  // The table and count shown come from the test itself. A failed test is told with the cause and
  // cure that AdviseOnConnectionTest works out.
  if (test.Passed()) {
    findings.Holds(std::string("連線測試：資料表 ") + test.table + " 有 " + test.count + " 筆資料");
    return true;
  }
  const ConnectionAdvice advice = AdviseOnConnectionTest(test, signingFile);
  // These two numbers mean that the tier refused the signature or the key, so the finding is
  // headed "簽章" and points to the signing file instead of the connection.
  const bool signatureRefused =
      test.error && (test.error->Number() == wire::kSignatureMismatch || test.error->Number() == wire::kKeyMismatch);
  findings.Fails((signatureRefused ? "簽章：" : "連線測試：") + advice.cause + (test.error ? "（" + DatabaseMessage(*test.error) + "）" : std::string()) +
                 "，開始時會顯示「連線失敗！」；" + advice.cure);
  return false;
}

std::string DatabaseVersion(Connection& connection) {
  if (connection.Dialect() == SqlDialect::SQLite) {
    return "SQLite " + connection.Query("SELECT sqlite_version()").Value(0).value_or("");
  }
  return "MariaDB " + connection.Query("SELECT VERSION()").Value(0).value_or("");
}

void CheckDirect(DataAccess& data, Findings& findings) {
  ProgramContext& context = data.Context();
  context.AccessMode = AccessMode::Direct;
  try {
    context.DirectConnection = OpenDirectConnection(context.ConnectionText, context.AppFolder);
  } catch (const DbError& error) {
    // Without a connection none of the later checks can ask anything, so one note stands for them
    // all.
    const ConnectionAdvice advice = AdviseOnDirectOpening(error, context.ConnectionText, context.AppFolder);
    findings.Fails("無法開啟資料庫 " + NamedDatabase(context) + "：" + advice.cause + "（" + DatabaseMessage(error) + "）；" +
                   advice.cure);
    findings.Note("其餘各項未檢查：沒有連上資料庫");
    return;
  }
  Connection& connection = *context.DirectConnection;
  std::string reached = "資料庫：" + DatabaseVersion(connection) + "，" + NamedDatabase(context);
  const Account account = AccountOf(connection);
  // AccountOf returns an empty user for SQLite, which has no accounts, so the text then ends with
  // the database.
  if (!account.user.empty()) reached += "，帳號 " + account.user;
  findings.Holds(reached);
  // The result is not used: even after a failed test the rights are checked, as they can show
  // which table is at fault. CheckRemote stops at this point instead.
  TellConnectionTest(TestConnection(data), findings);
  CheckProgramRight(data, findings);
  CheckDirectRights(connection, findings);
}

// Where a tier that cannot be reached is to be looked at, unless the
// reason already says what to do.
std::string UnreachableTierText(const DbError& error) {
  std::string text = error.Description();
  // "；請" opens the advice in these texts, so finding it means that the error already tells the
  // clerk what to do.
  if (text.find("；請") == std::string::npos) {
    text += "；請確認遠端服務已啟動（systemctl status tq-remote-tier）、connect.TXT 的位址與連接埠正確，且這部電腦連得到它";
  }
  return text;
}

void CheckRemote(DataAccess& data, Findings& findings) {
  ProgramContext& context = data.Context();
  const std::string signingFile = FullPath(SigningFilePath(context.AppFolder));
  // A signing file that cannot be read fails the check but does not end it yet: the tier is still
  // asked for its health, so both faults show in one go.
  const bool signing = LoadSigningWeights(context);
  if (signing) {
    findings.Holds("簽章檔：" + signingFile + (context.ConnectionKey.empty() ? "（權重；沒有金鑰）" : "（權重與金鑰）"));
  } else {
    const std::string reason = UnreadableFileReason(signingFile);
    const std::string rights = FileRightsText(signingFile);
    std::string text = "無法讀取簽章檔：" + signingFile + (reason.empty() ? std::string() : "（" + reason + "）");
    // No text on the file's rights leads to the advice to put the file in place; otherwise the
    // advice is about making the existing file readable.
    if (rights.empty()) {
      text += "；請放入與遠端服務相同的簽章檔（Big5；第 1 行 20 個權重字元，第 2 行金鑰）";
    } else {
      text += "：" + rights + "；" + AdviseOnUnreadableFile(signingFile, reason, std::string()).cure;
    }
    findings.Fails(text);
  }

  // The address goes into findings that are shown on the screen, so a password in it is masked
  // first.
  const std::string address = MaskPassword(context.ConnectionText);
  TierHealth health;
  try {
    health = ReadTierHealth(TierHealthReply(context.ConnectionText, {.caFile = TierCaFile(context.AppFolder)}));
  } catch (const DbError& error) {
    findings.Fails(UnreachableTierText(error));
    return;
  }
  // A tier that runs no whole class is of an earlier version: this
  // version's runs go to the tier a class a request, which it lacks.
  if (!health.runsWholeClasses) {
    findings.Fails("遠端服務：" + address + " 已連線，" +
                   (health.version ? "版本 " + *health.version : std::string("版本不明")) + "：" +
                   std::string(kTierTooOldText) + "（它只逐筆處理指令，不整班處理；開始時會顯示「連線失敗！」）");
    // It knows none of the reads the rest would ask it.
    findings.Note("其餘各項未檢查：遠端服務版本過舊");
    return;
  } else {
    findings.Holds("遠端服務：" + address + " 已連線，版本 " + health.version.value_or("不明") +
                   "，可整班處理");
  }
  // The missing signing file has been reported above. The reads that follow depend on it, so the
  // check ends here.
  if (!signing) return;

  // Set before the first read through data, so that the reads below go to the tier and not to a
  // direct connection.
  context.AccessMode = AccessMode::Remote;
  // Everything the check reads goes to the tier in one request.
  std::vector<NamedRead> reads = {ConnectionTestRead()};
  if (!context.UserId.empty()) reads.push_back(ProgramRightRead(context.UserId, kProgramId));
  for (const TableUse& use : RunTables()) reads.push_back(*TableProbeRead(use.table));
  for (const ProgramTableUse& program : ProgramTableUses()) reads.push_back(*TableProbeRead(program.use.table));
  data.ReadAhead(std::move(reads));
  const ConnectionTest test = TestConnection(data);
  if (test.Passed()) {
    // Three cases: no value adds nothing to the finding, an empty branch means the key serves
    // every branch, and a named branch limits it to that one.
    const std::optional<std::string>& keyBranch = data.TierKeyBranch();
    std::string key;
    if (keyBranch) {
      key = keyBranch->empty() ? "（總校的簽章檔，各分校皆可處理）"
                               : "（分校 " + *keyBranch + " 的簽章檔，只能處理分校 " + *keyBranch + "）";
    }
    findings.Holds("簽章：遠端服務接受簽章檔 " + signingFile + " 的簽章與金鑰" + key);
  }
  // A tier that fails the test would fail the remaining reads too, so one note takes their place.
  if (!TellConnectionTest(test, findings, signingFile)) {
    findings.Note("其餘各項未檢查：連線測試失敗");
    return;
  }
  data.ReleaseDataObjects();
  CheckProgramRight(data, findings);
  CheckRemoteRights(data, findings);
}

// Tells in words how the program folder was chosen, so that the clerk can see why a certain
// connect.TXT was read.
std::string PlaceText(const ProgramFolder& folder, const ProgramFolderChoice& choice) {
  switch (folder.place) {
    case ProgramFolderPlace::Given:
      return "程式資料夾由 --app-folder 指定";
    case ProgramFolderPlace::Executable:
      return "程式資料夾是執行檔所在的資料夾";
    case ProgramFolderPlace::Configuration: {
      // An empty variable counts as unset, and the text then speaks of the configuration folder
      // without naming the variable.
      const char* variable = std::getenv(kConfigurationFolderVariable);
      std::string text = variable && *variable ? std::string("程式資料夾是 ") + kConfigurationFolderVariable + " 指定的設定資料夾"
                                               : std::string("程式資料夾是設定資料夾");
      return text + "：執行檔所在的資料夾 " + FullPath(choice.executable) + " 沒有 connect.TXT";
    }
  }
  // Reached for a value outside the three cases; the finding then carries no explanation of the
  // folder.
  return std::string();
}

void CheckWholeSite(const SiteCheckRequest& request, Host& host, Findings& findings) {
  // Declared before the DataAccess built on it, so it is destroyed after it. The connection and
  // keys read during a check live in this context, apart from the window's own.
  ProgramContext context;
  DataAccess data(context, host);
  ReadCommandLine(context, request.argumentText);
  const ProgramFolder folder = FindProgramFolder(request.folders);
  context.AppFolder = folder.path;
  const std::string place = PlaceText(folder, request.folders);
  const ConnectionFile file = ReadConnectionText(folder.path, host);
  // A file that is there but cannot be read is told apart from one that is missing: both its
  // rights and a reason must be known. The cure is then about the file's rights, not about writing
  // a new connect.TXT.
  if (!file.text && !FileRightsText(file.path).empty() && !UnreadableFileReason(file.path).empty()) {
    const ConnectionAdvice advice = AdviseOnUnreadableFile(file.path, UnreadableFileReason(file.path), std::string());
    findings.Fails("連線設定檔：" + advice.cause + "（" + place + "）；" + advice.cure);
    findings.Note("其餘各項未檢查：沒有連線設定檔就無法連上資料庫");
    return;
  }
  if (!file.text) {
    findings.Fails(file.failure + "，" + place +
                   "；請在程式資料夾放 connect.TXT，第一行寫連線字串（Driver=SQLite3;Database=… 或 "
                   "Driver=MariaDB;Server=…;Database=…;Uid=…）或遠端服務位址（http://… 或 https://…），"
                   "或以 --app-folder 指定程式資料夾");
    findings.Note("其餘各項未檢查：沒有連線設定檔就無法連上資料庫");
    return;
  }
  findings.Holds("連線設定檔：" + FullPath(file.path) + "（" + place + "）");
  context.ConnectionText = *file.text;
  if (IsRemoteAddress(context.ConnectionText)) {
    CheckRemote(data, findings);
  } else {
    CheckDirect(data, findings);
  }
}

}  // namespace

// The name becomes part of the statement's text, so a probe is made for names in the two lists and
// any other gets nullopt. Callers that take a name from elsewhere must test the result.
std::optional<NamedRead> TableProbeRead(const std::string& table) {
  bool used = false;
  for (const TableUse& use : RunTables()) used = used || use.table == table;
  for (const ProgramTableUse& program : ProgramTableUses()) used = used || program.use.table == table;
  if (!used) return std::nullopt;
  return NamedRead{"table_probe", {table}, ReadProbe(table)};
}

std::vector<SiteFinding> CheckSite(const SiteCheckRequest& request, Host& host) {
  Findings findings;
  // Findings made before an exception are kept, and the break is added as the last, failing one.
  // The caller therefore gets a list to show even when the connection is lost half-way.
  try {
    CheckWholeSite(request, host, findings);
  } catch (const DbError& error) {
    findings.Fails("檢查中斷：" + DatabaseMessage(error) + "；" + kCheckAgain);
  } catch (const std::exception& error) {
    findings.Fails(std::string("檢查中斷：") + error.what() + "；" + kCheckAgain);
  }
  return findings.Take();
}

// Notes do not count against the site, and an empty list holds.
bool SiteHolds(const std::vector<SiteFinding>& findings) {
  for (const SiteFinding& finding : findings) {
    if (finding.verdict == FindingVerdict::Fails) return false;
  }
  return true;
}

std::string FindingLine(const SiteFinding& finding) {
  switch (finding.verdict) {
    case FindingVerdict::Holds:
      return "[正常] " + finding.text;
    case FindingVerdict::Note:
      return "[注意] " + finding.text;
    case FindingVerdict::Fails:
      return "[錯誤] " + finding.text;
  }
  // Reached for a verdict outside the three cases, whose text is then shown without a mark.
  return finding.text;
}

std::string SiteCheckSummary(const std::vector<SiteFinding>& findings) {
  int failing = 0;
  int notes = 0;
  for (const SiteFinding& finding : findings) {
    if (finding.verdict == FindingVerdict::Fails) ++failing;
    if (finding.verdict == FindingVerdict::Note) ++notes;
  }
  // Failures come before notes: 2 failures and 1 note give "2 項有誤" with the note left out, while 1
  // note alone gives "各項正常（1 項請注意）".
  if (failing > 0) return "檢查完成：" + std::to_string(failing) + " 項有誤，請依上列說明處理";
  if (notes > 0) return "檢查完成：各項正常（" + std::to_string(notes) + " 項請注意）";
  return "檢查完成：各項正常";
}

}  // namespace tq
