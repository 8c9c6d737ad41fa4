#pragma once
// The reads the tier makes by name for this version's clients: start-up's
// connection test and program right, the class grid, the class kinds, the
// fee kinds, the batch's checks and the month guard's months, each built by
// the core's own query builder from the name and the arguments, so that the
// tier runs none of the client's SQL.
#include <optional>
#include <string>
#include <vector>

#include "data/named_read.h"
#include "data/remote_wire.h"

namespace tq::tier {

// The read a client asks for; nullopt for a name the tier does not know or
// the wrong number of arguments.
std::optional<NamedRead> BuildNamedRead(const wire::ReadAsked& asked);

// The names the tier knows, for its --help and the README.
std::vector<std::string> NamedReadNames();

}  // namespace tq::tier
