// The program folder an installed program takes its site's files from: the
// given folder, the executable's folder holding connect.TXT, or the
// configuration folder.
#include "data/site_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "common/big5.h"
#include "data/data_access.h"
#include "data/open_connection.h"
#include "data/statement_signing.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace tq {
namespace {

// The override and the tests share this name, so they act on the same variable that
// ConfigurationFolder() reads.
constexpr const char* kVariable = "TQ47150_CONFIG_DIR";

// Points the configuration folder at a place of the test's own and puts
// back what the environment held before.
class ConfigurationFolderOverride {
 public:
  // The old value is copied into a string before setenv runs, because setenv may invalidate the
  // pointer getenv returned. An unset variable leaves old_ without a value, which is different
  // from one set to an empty text.
  explicit ConfigurationFolderOverride(const std::string& place) {
    if (const char* old = std::getenv(kVariable)) old_ = old;
    setenv(kVariable, place.c_str(), 1);
  }
  ~ConfigurationFolderOverride() {
    if (old_) setenv(kVariable, old_->c_str(), 1);
    else unsetenv(kVariable);
  }
  // A copy would run the destructor a second time and could put the old value back while a test
  // still relies on the override.
  ConfigurationFolderOverride(const ConfigurationFolderOverride&) = delete;
  ConfigurationFolderOverride& operator=(const ConfigurationFolderOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

class SiteFilesTest : public ::testing::Test {
 protected:
  // The closing slash matters: the chosen folders are compared as plain text, and the functions
  // under test return them with one.
  std::string Folder(const std::string& name) const { return (folder_.Path() / name).string() + "/"; }
  void WriteConnectFile(const std::string& folderName, const std::string& text) const {
    folder_.Write(folderName + "/connect.TXT", Utf8ToBig5(text));
  }

  test::TempFolder folder_;
  // Declared after folder_ because its initializer uses that folder's path; members are built in
  // the order they are declared.
  ConfigurationFolderOverride configuration_{(folder_.Path() / "etc/tq47150").string()};
};

TEST_F(SiteFilesTest, TheConfigurationFolderComesFromTheEnvironmentOrIsEtc) {
  EXPECT_EQ(ConfigurationFolder(), Folder("etc/tq47150"));
  // An empty variable counts as an unset one, so both lead to /etc. The fixture's override still
  // restores the environment after these direct changes.
  setenv(kVariable, "", 1);
  EXPECT_EQ(ConfigurationFolder(), "/etc/tq47150/");
  unsetenv(kVariable);
  EXPECT_EQ(ConfigurationFolder(), "/etc/tq47150/");
}

TEST_F(SiteFilesTest, AGivenFolderWinsEvenOverAnExecutableFolderWithItsOwnConnectFile) {
  WriteConnectFile("bin", "Driver=SQLite3;Database=bin.db");
  WriteConnectFile("etc/tq47150", "Driver=SQLite3;Database=etc.db");
  // This folder is never created and holds no connect.TXT: a given folder is taken without a look
  // inside, and only the missing slash is added.
  const std::string given = (folder_.Path() / "site").string();
  EXPECT_EQ(ChooseProgramFolder({.given = given, .executable = Folder("bin")}), given + "/");
}

TEST_F(SiteFilesTest, AnExecutableFolderHoldingConnectFileIsTheProgramFolder) {
  WriteConnectFile("bin", "Driver=SQLite3;Database=bin.db");
  WriteConnectFile("etc/tq47150", "Driver=SQLite3;Database=etc.db");
  EXPECT_EQ(ChooseProgramFolder({.given = {}, .executable = Folder("bin")}), Folder("bin"));
}

TEST_F(SiteFilesTest, WithoutConnectFileBesideTheExecutableTheConfigurationFolderIsUsed) {
  // Gives the executable's folder some content but no connect.TXT. The configuration folder has
  // none either, so being chosen as the fallback does not depend on the file being there.
  folder_.Write("bin/tq47150-batch", "");
  EXPECT_EQ(ChooseProgramFolder({.given = {}, .executable = Folder("bin")}), Folder("etc/tq47150"));
}

TEST_F(SiteFilesTest, TheSigningFileLiesBesideAProgramFolderButInsideTheConfigurationFolder) {
  // For a program folder the last component is replaced: /opt/tq/bin leads to /opt/tq/Report, with
  // or without a closing slash.
  EXPECT_EQ(SigningFilePath("/opt/tq/bin/"), "/opt/tq/Report/Enc.rpt");
  EXPECT_EQ(SigningFilePath("/opt/tq/bin"), "/opt/tq/Report/Enc.rpt");
  EXPECT_EQ(SigningFilePath(Folder("etc/tq47150")), Folder("etc/tq47150") + "Report/Enc.rpt");
  // The doubled slash shows that the configuration folder is recognised by its normalised path and
  // not by its exact spelling.
  EXPECT_EQ(SigningFilePath((folder_.Path() / "etc//tq47150").string()), Folder("etc/tq47150") + "Report/Enc.rpt");
  EXPECT_EQ(ConnectionFilePath("/opt/tq/bin"), "/opt/tq/bin/connect.TXT");
}

TEST_F(SiteFilesTest, TheSigningFileIsReadFromTheConfigurationFolder) {
  // The first line holds exactly twenty characters, one for each weight; the second is the key,
  // stored in Big5 and expected back as UTF-8.
  folder_.Write("etc/tq47150/Report/Enc.rpt", Utf8ToBig5("ABCDEFGHIJKLMNOPQRST\r\n分校金鑰\r\n"));
  ProgramContext context;
  context.AppFolder = ChooseProgramFolder({.given = {}, .executable = Folder("bin")});
  ASSERT_TRUE(LoadSigningWeights(context));
  EXPECT_EQ(context.SigningWeights[0], 'A');
  EXPECT_EQ(context.ConnectionKey, "分校金鑰");
}

TEST_F(SiteFilesTest, AnInstalledProgramOpensTheDatabaseTheConfigurationFolderNames) {
  test::TestDatabase database(test::DatabaseKind::SQLite, folder_);
  database.Admin().Execute("CREATE TABLE ZTM00 (ITEM VARCHAR(10))");
  database.Admin().Execute("INSERT INTO ZTM00 VALUES ('1')");
  WriteConnectFile("etc/tq47150", database.ConnectionString());
  ProgramContext context;
  test::RecordingHost host;
  DataAccess data(context, host);
  ASSERT_TRUE(OpenConnection(data, ChooseProgramFolder({.given = {}, .executable = Folder("bin")})));
  // A failed opening is reported through a message box, so an empty list shows that nothing went
  // wrong on the way.
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(context.AppFolder, Folder("etc/tq47150"));
  EXPECT_EQ(context.ConnectionText, database.ConnectionString());
}

}  // namespace
}  // namespace tq
