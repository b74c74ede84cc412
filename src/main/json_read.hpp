#pragma once
// Strict readers for JSON values sent by the front end. Each complaint is the reader's own
// description of what it found and what it expected.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo::json_read {

// JSON from outside (command bodies, the settings file, language packs) may nest this deep and
// no deeper: a value is copied and written out recursively, so a deeper one would overflow the
// stack. The test runs on the text, before anything is parsed.
inline constexpr size_t kMaxJsonDepth = 256;

// Whether no array or object in the text lies more than `max_depth` levels deep (text inside
// strings does not count). Linear, and allocates nothing.
bool json_depth_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

// The parsed value; a discarded value when the text is not JSON or nests too deep.
Json parse_limited(std::string_view text, size_t max_depth = kMaxJsonDepth);

// The parser's message without its exception id: "parse error at line 1, column 3: ...", or
// "number overflow parsing '1e999999'" for a number no double holds. Every JSON type of the
// library throws this one exception type.
std::string parse_message(const Json::exception& error);

// "string \"x\"", "integer `-1`", "null", "map", ... as the complaints name them.
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

Result<std::string> text(const Json& value);
Result<std::optional<std::string>> optional_text(const Json& value);
Result<bool> boolean(const Json& value);
Result<uint32_t> u32(const Json& value);
Result<uint64_t> u64(const Json& value);
Result<std::vector<std::string>> texts(const Json& value);

// Walks an object's members for a record reader: every member whose name is in `fields` is
// handed to `read`; others are skipped. A name that occurs twice is refused.
// `record` names the record in complaints, e.g. "struct Config".
template <class Read>
Status members(const Json& object, std::string_view record, Read&& read) {
  if (!object.is_object()) return fail(invalid_type(object, record));
  for (auto it = object.begin(); it != object.end(); ++it) {
    Status s = read(it.key(), it.value());
    if (!s) return s;
  }
  return {};
}

}  // namespace tavo::json_read
