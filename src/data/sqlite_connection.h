#pragma once
// The embedded default: a SQLite file opened with the sqlite3 C API.
#include <chrono>
#include <memory>
#include <string>

#include "data/connection.h"

namespace tq {

// How long a statement waits for another program writing the file before
// it fails, unless connect.TXT says (BusyWait=SECONDS).
inline constexpr std::chrono::milliseconds kSqliteBusyWait{10000};

// Opens the database file at `path` with a busy time-out, so that a second
// client waits for a writer instead of failing; the file keeps the journal
// mode it has. Throws DbError, in the clerk's words, for a missing file
// (never created here), a file that is no database, and a file or folder
// this program cannot write (found out without writing anything).
std::unique_ptr<Connection> OpenSqliteConnection(const std::string& path,
                                                 std::chrono::milliseconds busyWait = kSqliteBusyWait);

// Makes an empty database file at `path` unless a file is there already:
// for the demo tool's new databases and the tests'. Throws DbError when it
// cannot be made.
void CreateSqliteFile(const std::string& path);

}  // namespace tq
