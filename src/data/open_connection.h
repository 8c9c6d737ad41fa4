#pragma once
// The connection file connect.TXT and the choice between the two access
// modes: a connection string gives the direct mode, an http address the
// remote mode.
#include <optional>
#include <string>

#include "data/connection_advice.h"
#include "data/db_error.h"

namespace tq {

class DataAccess;
class Host;

// The first line of every failed connection's box.
inline constexpr const char* kConnectionFailedText = "連線失敗！";
inline constexpr const char* kStartUpCaption = "檢查";

// What connect.TXT gave: the connection text (its first line up to the
// first comma), or why there is none, in the clerk's words.
struct ConnectionFile {
  std::string path;
  std::optional<std::string> text;
  std::string failure;  // when text is nullopt: missing, unreadable, empty first line
};

ConnectionFile ReadConnectionText(const std::string& appFolder, Host& host);

// True when the first four characters are "http" in any letter case.
bool IsRemoteAddress(const std::string& connectionText);

// The connection test: the test table must hold rows, ZTM00 on the held
// connection, FNC01 by name through the remote tier.
struct ConnectionTest {
  const char* table = "";
  std::string count;             // the rows it holds, when it was read
  std::optional<DbError> error;  // why it could not be read
  bool tierUnreachable = false;  // the error: the tier could not be reached at all
  bool tierBusy = false;         // the error: the tier answered it could not take the test on now
  std::string branch;            // the branch the remote mode's test asked for
  bool Passed() const { return !error && count != "0"; }
};

// Runs the test for the access mode the context is in. Raises nothing.
ConnectionTest TestConnection(DataAccess& data);

// Why a failed test failed and what to do; `signingFile` is the file the
// remote mode signed with ("" in the direct mode).
ConnectionAdvice AdviseOnConnectionTest(const ConnectionTest& test, const std::string& signingFile);

// Sets AppFolder (ending in "/"), ConnectionText and AccessMode, opens the
// held connection (direct mode) or reads the signing file (remote mode),
// and runs the connection test. Every failure shows one box (error icon,
// caption "檢查"): "連線失敗！", the cause in words and what to do, then
// what failed, so that an administrator can mend it: the connection file,
// the connection string with its password masked or the remote address,
// the database's error number and text. Gives false then.
bool OpenConnection(DataAccess& data, const std::string& appFolder);

}  // namespace tq
