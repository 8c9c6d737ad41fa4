#pragma once
// The database a run writes to, as the clerk and a report read it: the
// connection string with its password masked, a SQLite file taken from the
// program folder by its whole path; in the remote mode the tier's address.
#include <string>

#include "data/program_context.h"

namespace tq {

std::string NamedDatabase(const ProgramContext& context);

}  // namespace tq
