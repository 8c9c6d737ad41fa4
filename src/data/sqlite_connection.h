#pragma once
// The embedded default: a SQLite file opened with the sqlite3 C API.
#include <memory>
#include <string>

#include "data/connection.h"

namespace tq {

// Opens (creating when missing) the file at `path`, in WAL journal mode and
// with a busy time-out, so that a second client waits for a writer instead
// of failing. Throws DbError when the file cannot be opened.
std::unique_ptr<Connection> OpenSqliteConnection(const std::string& path);

}  // namespace tq
