#pragma once
// The tables of the fee data, the permission tables and the connection-test
// tables, as CREATE statements for a new database: the school's tables,
// which the program itself never creates or alters (its own run-lock table
// it makes on first use, see data/run_lock.h). tq-demo-db and the tests use
// this, and an installation may use it for a new database.
//
// Every table holds exactly the columns the statements of the system name:
// several statements name a column without a table prefix (UPDATE_DATE,
// STATUS_CODE, FEE_YM, PROG_ID), which stays unambiguous only while no other
// table of the statement has a column of that name. No table has a primary
// key: the run may write lines that look alike (TQT08 lines are not unique by
// branch, class, month and student), and the database must take them.
#include <string>
#include <vector>

#include "data/connection.h"

namespace tq {

// The tables, in the order they are created: TQT08, TQM05, TQM06, TQT01,
// TQT02, TQC05, TQM02, TQC02, PMC01, PMT03, PMT01, ZTM00, FNC01.
std::vector<std::string> FeeTableNames();

// CREATE TABLE and CREATE INDEX statements of every table, for one database.
// MariaDB: InnoDB, utf8mb4 with a binary collation that does not pad, so
// texts compare exactly as on SQLite (letter case and trailing blanks
// count); amounts DECIMAL(18,4). SQLite: amounts NUMERIC.
std::vector<std::string> FeeSchemaStatements(SqlDialect dialect);

// Runs FeeSchemaStatements for the connection's dialect. Throws DbError, for
// instance when a table exists already.
void CreateFeeSchema(Connection& connection);

}  // namespace tq
