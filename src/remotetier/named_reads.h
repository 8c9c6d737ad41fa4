#pragma once
// The reads the tier makes by name for this version's clients: start-up's
// connection test and program right, the class grid, the class kinds, the
// fee kinds, the batch's checks, the month guard's months, the run record
// and the classes at work, and the site check's table probes, each built by
// the core's own query builder from the name and the arguments, so that the
// tier runs none of the client's SQL.
#include <optional>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/named_read.h"
#include "data/remote_wire.h"

namespace tq::tier {

// The read a client asks for, as the tier's database (`dialect`) runs it;
// nullopt for a name the tier does not know, the wrong number of arguments
// or arguments the read does not take.
std::optional<NamedRead> BuildNamedRead(const wire::ReadAsked& asked, SqlDialect dialect);

// The same read with the client's arguments bound rather than pasted: each
// place where the core's builder quotes an argument is a "?" of
// `statement`, and `values` are bound to them in order. Used only where it
// is provably the statement the builder makes (each "?" given back its
// value, quoted, is that text); otherwise `statement` is the builder's own
// text and `values` empty.
struct BoundRead {
  NamedRead read;
  std::string statement;
  std::vector<DbValue> values;
};
std::optional<BoundRead> BuildBoundRead(const wire::ReadAsked& asked, SqlDialect dialect);

// The branch a read reads, empty for a read across branches; nullopt for a
// read of no branch's data (the connection test, a user's program right, a
// table probe) or one the tier does not know.
std::optional<std::string> BranchRead(const wire::ReadAsked& asked);

}  // namespace tq::tier
