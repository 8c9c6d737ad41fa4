/*
 * Formats the machine's local time as digits, reading the clock anew on each call, so a date and a
 * time taken around midnight can belong to different days.
 */
#include "common/stamp_clock.h"

#include <ctime>

namespace tq {
namespace {

std::string FormatLocalNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

}  // namespace

std::string SystemStampClock::Today() const { return FormatLocalNow("%Y%m%d"); }
std::string SystemStampClock::Now() const { return FormatLocalNow("%H%M%S"); }

}  // namespace tq
