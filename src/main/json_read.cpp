/*
 * Turns outside JSON into typed values or into a sentence saying what was wrong. Text is scanned
 * for nesting depth before the recursive parser sees it, and the typed readers then accept exactly
 * the JSON type they name, without converting strings, floats or booleans. Failures come back as
 * results built from describe, so the complaints share one wording.
 */
#include "main/json_read.hpp"

#include <limits>

namespace tavo::json_read {

// Counts open brackets outside strings and stops at the first one too many: with a limit of 1,
// `[[1]]` fails at the second bracket, while `["[["]` passes. Whether brackets match is left to
// the parser.
bool json_depth_within(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Both refusals yield a discarded value instead of an exception, so callers must test
// is_discarded() before they use the result.
Json parse_limited(std::string_view text, size_t max_depth) {
  if (!json_depth_within(text, max_depth)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

std::string parse_message(const Json::exception& error) {
  std::string text = error.what();
  // The library starts its messages with an id in brackets, as in
  // "[json.exception.parse_error.101] parse error ..."; the text is kept whole if that shape is
  // not found.
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Written as JSON, so quotes and control characters inside the string appear escaped in the
    // complaint.
    case Json::value_t::string: return "string " + compact(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + compact(value) + "`";
    case Json::value_t::number_float: return "floating point `" + compact(value) + "`";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    default: return "bytes";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Result<std::string> text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Null is a successful answer holding no text; a value of another type than string is still an
// error.
Result<std::optional<std::string>> optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto t = text(value);
  if (!t) return std::move(t).take_error();
  return std::optional<std::string>(std::move(*t));
}

Result<bool> boolean(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<uint32_t> u32(const Json& value) {
  // The unsigned test must come first, because is_number_integer() is true for unsigned numbers
  // too. 4294967295 is accepted and 4294967296 is out of range; 1.0 is a float and gets the type
  // complaint below.
  if (value.is_number_unsigned()) {
    auto v = value.get<uint64_t>();
    if (v > std::numeric_limits<uint32_t>::max())
      return fail("invalid value: " + describe(value) + ", expected u32");
    return static_cast<uint32_t>(v);
  }
  if (value.is_number_integer())  // only negative integers land here
    return fail("invalid value: " + describe(value) + ", expected u32");
  return fail(invalid_type(value, "u32"));
}

Result<uint64_t> u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // A non-negative number may be stored as signed when it was built in code rather than parsed, so
  // the sign decides here, not the stored type.
  if (value.is_number_integer()) {
    if (value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    return fail("invalid value: " + describe(value) + ", expected u64");
  }
  return fail(invalid_type(value, "u64"));
}

// The first item that is not a string fails the whole list; an empty array gives an empty list.
Result<std::vector<std::string>> texts(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto t = text(item);
    if (!t) return std::move(t).take_error();
    out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace tavo::json_read
