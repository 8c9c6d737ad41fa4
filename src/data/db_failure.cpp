/*
 * Sorts a DbError into a failure kind by its number alone, reading the number as SQLite's or as
 * MariaDB's according to the dialect the caller passes. The caller must name the dialect the error
 * came from, since the two databases number their errors independently. A number that the chosen
 * list does not name becomes Other.
 */
#include "data/db_failure.h"

namespace tq {
namespace {

// SQLite's primary result codes; the driver reports extended codes, whose
// low byte is the primary one.
constexpr long kSqliteBusy = 5;
constexpr long kSqliteLocked = 6;
constexpr long kSqliteIoError = 10;

// MariaDB server and client error numbers.
constexpr long kLockWaitTimeout = 1205;
constexpr long kDeadlock = 1213;
constexpr long kConnectionKilled = 1927;
constexpr long kCannotConnectBySocket = 2002;
constexpr long kCannotConnect = 2003;
constexpr long kServerGone = 2006;
constexpr long kConnectionLostDuringQuery = 2013;
constexpr long kServerLost = 2055;
constexpr long kClientIdleTimeout = 4031;

}  // namespace

DbFailureKind ClassifyDbFailure(SqlDialect dialect, const DbError& error) {
  const long number = error.Number();
  if (dialect == SqlDialect::SQLite) {
    // The mask drops the extended part: 261 is 0x105, which leaves 5 and gives Busy. The program's
    // own -1 leaves 255 and falls to Other.
    switch (number & 0xff) {
      case kSqliteBusy:
      case kSqliteLocked:
        return DbFailureKind::Busy;
      case kSqliteIoError:
        return DbFailureKind::ConnectionLost;
      default:
        return DbFailureKind::Other;
    }
  }
  switch (number) {
    case kLockWaitTimeout:
    case kDeadlock:
      return DbFailureKind::Conflict;
    case kConnectionKilled:
    case kCannotConnectBySocket:
    case kCannotConnect:
    case kServerGone:
    case kConnectionLostDuringQuery:
    case kServerLost:
    case kClientIdleTimeout:
      return DbFailureKind::ConnectionLost;
    default:
      return DbFailureKind::Other;
  }
}

}  // namespace tq
