/*
 * Writes one stderr line per answered request, passing method, path and outcome through LogSafe so
 * that control bytes in them cannot split the line. An empty method or path prints as "-" to keep
 * its place.
 */
#include "remotetier/request_log.h"

#include <cstdio>
#include <ctime>

namespace tq::tier {
namespace {

std::string LocalTime() {
  // One reading gives both seconds and milliseconds; two readings could straddle a second and
  // print a time nearly a second off.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long millis =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  char withMillis[48];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03ld", text, millis);
  return withMillis;
}

}  // namespace

std::string LogSafe(std::string_view text) {
  std::string safe;
  for (const char c : text) {
    // As a signed char, a UTF-8 byte such as 0xE9 would be negative, fall below 0x20 and be
    // escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      safe += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Backslash, x, two digits and the closing null: a line feed becomes \x0a.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      safe += escaped;
    } else {
      safe += c;
    }
  }
  return safe;
}

void LogRequest(const std::string& client, std::string_view method, std::string_view path, int status,
                std::string_view outcome, std::chrono::steady_clock::time_point start) {
  const long long millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%s %s %s %s %d %s %lldms\n", LocalTime().c_str(), client.c_str(),
               LogSafe(method.empty() ? "-" : method).c_str(), LogSafe(path.empty() ? "-" : path).c_str(), status,
               LogSafe(outcome).c_str(), millis);
  std::fflush(stderr);
}

}  // namespace tq::tier
