/*
 * Turns a tier's health answer into flags without throwing on malformed JSON, keeping the defaults
 * for whatever the body does not state in the expected type.
 */
#include "data/tier_health.h"

#include <nlohmann/json.hpp>

namespace tq {
namespace {

// The name of the whole-class operation, with or without its path's slash.
bool NamesWholeClassRun(const std::string& capability) {
  return capability == "run_class" || capability == "/run_class";
}

}  // namespace

TierHealth ReadTierHealth(std::string_view body) {
  TierHealth health;
  // With exceptions off, a parse error yields a discarded value, which fails the object test
  // below.
  const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (!reply.is_object()) return health;
  const auto version = reply.find("version");
  if (version != reply.end() && version->is_string()) health.version = version->get<std::string>();
  const auto capabilities = reply.find("capabilities");
  if (capabilities == reply.end() || !capabilities->is_array()) return health;
  // Even an empty list counts as told, which separates a tier without the operation from one that
  // says nothing.
  health.told = true;
  for (const nlohmann::json& capability : *capabilities) {
    if (capability.is_string() && NamesWholeClassRun(capability.get<std::string>())) health.runsWholeClasses = true;
  }
  return health;
}

}  // namespace tq
