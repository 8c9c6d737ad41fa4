#pragma once
// What a database error means for the class that met it: try the class
// again, wait for another writer, or give up on every class still to come.
#include "data/connection.h"
#include "data/db_error.h"

namespace tq {

enum class DbFailureKind {
  Other,
  // Another writer holds the database file (SQLite) and did not let go in time.
  Busy,
  // A deadlock, a lock wait that timed out, or a cluster node that certified
  // another transaction first: the class is rolled back and may be run again.
  Conflict,
  // The connection to the server is gone or stopped answering: every later
  // statement on it fails the same way.
  ConnectionLost,
};

DbFailureKind ClassifyDbFailure(SqlDialect dialect, const DbError& error);

}  // namespace tq
