#pragma once
// What a tier says of itself in its answer to GET /health: its version and
// what it can do beyond the statement-at-a-time operations. A tier of an
// earlier version answers {"status":"ok"} alone and says neither.
#include <optional>
#include <string>
#include <string_view>

namespace tq {

struct TierHealth {
  std::optional<std::string> version;  // nullopt: the tier does not say
  bool told = false;                   // the tier lists what it can do
  bool runsWholeClasses = false;       // one request runs a whole class at the tier
};

// Reads the health answer: "version" (a text) and "capabilities" (a list of
// operation names, "run_class" among them for a tier that runs a whole
// class). Anything else, a body that is no JSON object included, tells
// nothing.
TierHealth ReadTierHealth(std::string_view body);

}  // namespace tq
