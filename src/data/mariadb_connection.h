#pragma once
// The shared server: MariaDB through Connector/C.
#include <memory>
#include <string>

#include "data/connection_string.h"
#include "data/connection.h"

namespace tq {

// Connects with the keys Server, Port, Socket, Database, Uid and Pwd (or
// Password); keys that are missing come from the [client] group of the
// standard option files, so that connect.TXT need not hold a password.
// Without Database the connection reaches the server only. ReadTimeout and
// WriteTimeout (seconds, 600 when not given) bound how long a statement
// waits for a server that stopped answering: it then fails naming the lost
// connection, and the connection is never made again behind the run's back. The session speaks utf8mb4 and keeps
// backslashes as plain characters, so that a doubled quote is the only
// escape on every database. Throws DbError; its text never shows the
// password.
std::unique_ptr<Connection> OpenMariaDbConnection(const ConnectionString& settings);

}  // namespace tq
