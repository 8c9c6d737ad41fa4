#pragma once
// The one reader of the wire's JSON, for the client and the tier alike:
// a body is parsed once into an object, and its fields are read by name
// and kind, a missing or mistyped one raising wire::WireFault.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "data/remote_wire.h"

namespace tq::wire {

using Json = nlohmann::json;

// Throws WireFault unless the body is one JSON object.
Json ParseObject(std::string_view body);
// A text that is not valid UTF-8 (a value stored as raw bytes) goes out
// with U+FFFD in place of its bad bytes rather than failing the reply.
std::string Dump(const Json& document);

std::string TextField(const Json& object, const char* name);
long long WholeField(const Json& object, const char* name);
bool TruthField(const Json& object, const char* name);

// The failure a reply carries in its "error", if any; a kind this version
// does not know (a later tier's) counts as untold.
std::optional<Failure> FailureIn(const Json& reply);
Json ErrorObject(const Failure& failure);

}  // namespace tq::wire
