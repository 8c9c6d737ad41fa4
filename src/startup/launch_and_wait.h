#pragma once
// Starting another program of the system and waiting until it has ended;
// the screen's host does this for the fee-kind set-up program.
#include <string>

namespace tq {

// Starts the program with the argument text split at single blanks into
// separate arguments (so an empty value stays an empty argument and the
// started program joins them back to the same text) and waits for that
// process itself to end. False when the program cannot be started.
bool LaunchAndWait(const std::string& programPath, const std::string& argumentText);

}  // namespace tq
