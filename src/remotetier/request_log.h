#pragma once
// The tier's log: one line per request on stderr.
#include <chrono>
#include <string>
#include <string_view>

namespace tq::tier {

// Time, client address, operation, http status, outcome, duration. The
// line never holds a statement or the key, and no byte a client sent can
// end it.
void LogRequest(const std::string& client, std::string_view method, std::string_view path, int status,
                std::string_view outcome, std::chrono::steady_clock::time_point start);

// A byte that could break or forge a log line reads as \xNN; a backslash
// is doubled, so that the escape cannot be faked either.
std::string LogSafe(std::string_view text);

}  // namespace tq::tier
