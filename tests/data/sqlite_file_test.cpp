// The SQLite file a branch shares: opened only when it exists, left in the
// journal mode it has, and refused at start-up when this program could not
// write it, without anything being written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/big5.h"
#include "data/connection.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/open_connection.h"
#include "data/sqlite_connection.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "plain_user.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so a comparison sees the exact bytes, line ends included. A file that cannot be
// opened gives an empty string rather than an error.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A directory is listed in no fixed order, so the names are sorted: two listings then compare
// equal exactly when the folder holds the same names.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A value that is absent comes back as the text "NULL", so a failed comparison prints it like any
// other value.
std::string FirstValue(Connection& connection, const std::string& query) {
  return connection.Query(query).Value(0).value_or("NULL");
}

// A database of the connection test's table with one row.
void MakeDatabase(const fs::path& file, const std::string& journalMode) {
  // The file has to be made first, because OpenDirectConnection refuses one that does not exist.
  CreateSqliteFile(file.string());
  auto setup = OpenDirectConnection("Driver=SQLite3;Database=" + file.string(), "/");
  setup->Query("PRAGMA journal_mode=" + journalMode);
  setup->Execute("CREATE TABLE ZTM00 (ITEM VARCHAR(10))");
  setup->Execute("INSERT INTO ZTM00 VALUES ('1')");
}

TEST(SqliteFileTest, AMissingFileIsRefusedAndNeverCreated) {
  test::TempFolder folder;
  struct Case {
    std::string database;
    std::string says;
  };
  // A relative name is looked up under the app folder and an absolute one is taken as it stands,
  // so the first two cases give the same message. In the third the folder is missing as well, and
  // the message names that folder without the file.
  for (const Case& c : {Case{"fees.db", "SQLite 資料庫檔案不存在：" + folder.AppFolder() + "fees.db"},
                        Case{folder.AppFolder() + "fees.db", "SQLite 資料庫檔案不存在：" + folder.AppFolder() + "fees.db"},
                        Case{"no/such/fees.db", "SQLite 資料庫所在的資料夾不存在：" + folder.AppFolder() + "no/such"}}) {
    try {
      OpenDirectConnection("Driver=SQLite3;Database=" + c.database, folder.AppFolder());
      // ADD_FAILURE lets the remaining cases run, where FAIL would end the test here.
      ADD_FAILURE() << c.database << " was opened";
    } catch (const DbError& error) {
      EXPECT_EQ(error.Description(), c.says);
    }
  }
  EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(SqliteFileTest, AFileThatIsNoDatabaseIsRefused) {
  test::TempFolder folder;
  // The content must not be empty: SQLite takes a file of zero bytes for an empty database and
  // would raise no error 26.
  folder.Write("fees.db", "Driver=SQLite3;Database=fees.db\r\n");
  try {
    OpenDirectConnection("Driver=SQLite3;Database=fees.db", folder.AppFolder());
    FAIL() << "a text file was opened as a database";
  } catch (const DbError& error) {
    EXPECT_EQ(error.Number(), 26);  // SQLite's "not a database"
    EXPECT_NE(error.Description().find("這個檔案不是 SQLite 資料庫"), std::string::npos) << error.Description();
  }
  EXPECT_EQ(Bytes(folder.Path() / "fees.db"), "Driver=SQLite3;Database=fees.db\r\n");
}

class SqliteJournalModeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SqliteJournalModeTest, OpeningLeavesTheFileAndItsJournalModeAsTheyWere) {
  test::TempFolder folder;
  const fs::path file = folder.Path() / "fees.db";
  MakeDatabase(file, GetParam());
  // Taken after MakeDatabase has closed its connection, so bytes and names describe a file at
  // rest.
  const std::string bytes = Bytes(file);
  const std::vector<std::string> names = Names(folder.Path());
  {
    // The inner block closes the connection before the comparisons below, so they also cover what
    // closing does to the file.
    auto connection = OpenDirectConnection("Driver=SQLite3;Database=fees.db", folder.AppFolder());
    EXPECT_EQ(FirstValue(*connection, "PRAGMA journal_mode"), GetParam());
    // Left and Right must work on an opened connection: a NULL text or length gives NULL, a length
    // of -1 gives an empty text, and 5 letters asked of 'ab' give all of 'ab'.
    const ResultSet slices = connection->Query("SELECT Left(NULL,1), Right('ab',NULL), Left('ab',-1), Right('ab',5)");
    EXPECT_EQ(slices.Rows(), (std::vector<DbRow>{{std::nullopt, std::nullopt, "", "ab"}}));
  }
  EXPECT_EQ(Bytes(file), bytes);
  // A -wal or -shm file left beside the database would not change its bytes; only the list of
  // names shows it.
  EXPECT_EQ(Names(folder.Path()), names);
}

INSTANTIATE_TEST_SUITE_P(Modes, SqliteJournalModeTest, ::testing::Values("delete", "wal"));

TEST(SqliteFileTest, AnotherWriterAtWorkDoesNotHoldUpTheOpening) {
  test::TempFolder folder;
  MakeDatabase(folder.Path() / "fees.db", "delete");
  auto writer = OpenDirectConnection("Driver=SQLite3;Database=fees.db", folder.AppFolder());
  // BEGIN IMMEDIATE takes SQLite's write lock at once. Others can still read, so the second
  // opening gets through only as long as it needs no write lock itself.
  writer->Execute("BEGIN IMMEDIATE");
  writer->Execute("INSERT INTO ZTM00 VALUES ('2')");
  auto second = OpenDirectConnection("Driver=SQLite3;Database=fees.db", folder.AppFolder());
  // In delete mode a commit needs the file free of readers, so a read lock kept by the second
  // connection since its opening would make this fail.
  writer->Execute("COMMIT");
  // Row '1' from MakeDatabase and row '2' from the writer: the second connection sees the commit
  // made after it was opened.
  EXPECT_EQ(FirstValue(*second, "SELECT COUNT(*) FROM ZTM00"), "2");
}

// A file mode a test gives and takes back, so that the folder can go.
struct ModeGuard {
  fs::path path;
  // Locals are destroyed in reverse order, so a guard declared after the TempFolder gives the
  // rights back before the folder itself goes.
  ~ModeGuard() { chmod(path.c_str(), 0755); }
};

struct UnwritableCase {
  const char* name;
  const char* journalMode;
  mode_t fileMode;
  mode_t folderMode;
  const char* says;
  const char* rights;  // how the box tells the file's or the folder's mode
};

class UnwritableSqliteTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableSqliteTest, IsRefusedAtStartUpSayingWhyAndWritesNothing) {
  test::TempFolder folder;
  // The plain user needs search permission on the outer folder to reach app at all; otherwise each
  // case would fail for that reason and not for its own.
  chmod(folder.Path().c_str(), 0755);
  const fs::path app = folder.Path() / "app";
  fs::create_directories(app);
  const fs::path file = app / "fees.db";
  MakeDatabase(file, GetParam().journalMode);
  folder.Write("app/connect.TXT", "Driver=SQLite3;Database=fees.db\r\n");
  // Both snapshots are taken before the modes change, while file and folder are still readable.
  const std::string bytes = Bytes(file);
  const std::vector<std::string> names = Names(app);
  chmod(file.c_str(), GetParam().fileMode);
  chmod(app.c_str(), GetParam().folderMode);
  ModeGuard restoreFolder{app};

  // Mode bits do not hold root back, so the opening runs as a plain user. The lambda hands back
  // the box's text, or "opened" or "<not one box>", and either of these fails the first check
  // below.
  const std::string box = test::AsPlainUser([&] {
    ProgramContext context;
    test::RecordingHost host;
    DataAccess data(context, host);
    if (OpenConnection(data, app.string())) return std::string("opened");
    return host.boxes.size() == 1 ? host.boxes[0].text : std::string("<not one box>");
  });
  // rfind with position 0 can match only at the start, so this asks for a prefix.
  EXPECT_EQ(box.rfind("連線失敗！\r\r", 0), 0u) << box;
  EXPECT_NE(box.find(GetParam().says), std::string::npos) << box;
  // The cause is the file's rights, not the connection string.
  EXPECT_NE(box.find("原因：本程式的使用者不能讀寫 SQLite 資料庫："), std::string::npos) << box;
  EXPECT_NE(box.find(GetParam().rights), std::string::npos) << box;
  EXPECT_NE(box.find("處理：這不是連線字串的問題：請系統管理者讓使用者 "), std::string::npos) << box;
  EXPECT_NE(box.find(file.string()), std::string::npos) << box;
  chmod(app.c_str(), 0755);
  EXPECT_EQ(Bytes(file), bytes);
  EXPECT_EQ(Names(app), names);
}

// The rights quoted are those of whichever blocks the write. With file 0444 it is the file,
// r--r--r--; with file 0666 in a folder 0555 it is the folder, r-xr-xr-x, because SQLite makes its
// journal, or in WAL mode its -wal and -shm files, beside the database.
INSTANTIATE_TEST_SUITE_P(
    Files, UnwritableSqliteTest,
    ::testing::Values(UnwritableCase{"ReadOnlyFile", "delete", 0444, 0777, "SQLite 資料庫檔案是唯讀的，本程式無法寫入",
                                     "權限 r--r--r--（444）"},
                      UnwritableCase{"UnreadableFile", "delete", 0000, 0777, "無法開啟 SQLite 資料庫檔案",
                                     "權限 ---------（000）"},
                      UnwritableCase{"FolderWithoutRoomForTheJournal", "delete", 0666, 0555,
                                     "SQLite 資料庫無法寫入", "權限 r-xr-xr-x（555）"},
                      UnwritableCase{"ReadOnlyFileInWalMode", "wal", 0444, 0777,
                                     "SQLite 資料庫檔案是唯讀的，本程式無法寫入", "權限 r--r--r--（444）"},
                      UnwritableCase{"WalFileInAFolderWithoutRoomForItsIndex", "wal", 0666, 0555,
                                     "SQLite 資料庫無法寫入", "權限 r-xr-xr-x（555）"}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

// A folder that stops taking the journal after start-up: the class's write
// fails with a reason a clerk understands, and nothing of it is written.
TEST(SqliteFileTest, AWriteThatCannotMakeItsJournalSaysSo) {
  test::TempFolder folder;
  chmod(folder.Path().c_str(), 0755);
  const fs::path app = folder.Path() / "app";
  fs::create_directories(app);
  MakeDatabase(app / "fees.db", "delete");
  // The file stays writable for everyone, which leaves the folder as the only obstacle.
  chmod((app / "fees.db").c_str(), 0666);
  // The folder belongs to the plain user, who can take its write right away.
  if (geteuid() == 0 && chown(app.c_str(), 65534, 65534) != 0) FAIL() << "cannot hand the folder over";
  ModeGuard restoreFolder{app};
  const std::string said = test::AsPlainUser([&] {
    try {
      auto connection = OpenDirectConnection("Driver=SQLite3;Database=fees.db", app.string() + "/");
      // Closed only after the opening has succeeded, so the failure comes from the insert, which
      // must create a rollback journal in this folder.
      chmod(app.c_str(), 0555);
      connection->Execute("INSERT INTO ZTM00 VALUES ('2')");
      return std::string("written");
    } catch (const DbError& error) {
      return error.Description();
    }
  });
  EXPECT_EQ(said.rfind("資料庫唯讀，無法寫入（", 0), 0u) << said;
  chmod(app.c_str(), 0755);
  auto check = OpenDirectConnection("Driver=SQLite3;Database=fees.db", app.string() + "/");
  // Only the row from MakeDatabase is there; the refused '2' left nothing behind.
  EXPECT_EQ(FirstValue(*check, "SELECT COUNT(*) FROM ZTM00"), "1");
}

}  // namespace
}  // namespace tq
