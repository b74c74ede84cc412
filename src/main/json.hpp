#pragma once
// Answers keep the key order each record gives, so the one JSON type is the ordered one.
#include <nlohmann/json.hpp>
#include <string>

namespace tavo {

using Json = nlohmann::ordered_json;

// Compact JSON; bytes that are not UTF-8 become U+FFFD instead of throwing.
inline std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tavo
