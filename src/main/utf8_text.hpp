#pragma once
// Text helpers for what the launcher reads from files, programs and the environment.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// One step of decoding: a character, or an ill-formed sequence of `length` bytes (its maximal
// well-formed prefix, at least one byte) that counts as one U+FFFD.
struct Utf8Step {
  char32_t code_point = 0;
  size_t length = 1;
  bool valid = false;
};
Utf8Step decode_utf8(std::string_view text, size_t pos);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view text);

// Whether the text holds a control character: U+0000 to U+001F, U+007F to U+009F. No file or
// folder name the launcher takes from outside may hold one (a NUL would cut the path short).
bool has_control_character(std::string_view text);

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The Unicode White_Space property. White space is judged on decoded characters, never on single
// bytes, so a lone 0xA0 byte is not a no-break space.
bool is_white_space(char32_t c);

// Unicode white space removed from both ends, or from one.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_start(std::string_view text);
std::string_view trim_white_end(std::string_view text);

// The pieces between runs of Unicode white space; none are empty.
std::vector<std::string_view> split_white(std::string_view text);

// The text between line feeds, one more than there are (a carriage return stays with its line).
std::vector<std::string_view> split_lines(std::string_view text);

// An unsigned 64-bit decimal number: digits only, one optional leading "+", within range.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);
// The same within 32 bits.
std::optional<uint32_t> parse_decimal_u32(std::string_view text);

// ASCII A-Z turned to a-z; every other byte kept.
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// A path from UTF-8 text (settings, command arguments), whatever the platform's narrow encoding.
std::filesystem::path path_from_utf8(std::string_view text);
// A path as UTF-8 text; none when it is not valid Unicode.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);

}  // namespace tavo
