#pragma once
// UTF-8 decoding, the Unicode White_Space set and ASCII-only case folding, as the runtime's ini
// files need them. White space is judged on decoded characters, never on single bytes, so a
// lone 0xA0 byte is not a no-break space.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavo {

// One step of decoding: a character, or an ill-formed sequence of `length` bytes (its maximal
// well-formed prefix, at least one byte) that counts as one U+FFFD.
struct Utf8Step {
  char32_t code_point = 0;
  size_t length = 1;
  bool valid = false;
};
Utf8Step decode_utf8(std::string_view text, size_t pos);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// A to Z become a to z; every other byte, and so every non-ASCII character, is unchanged.
std::string ascii_fold(std::string_view text);

}  // namespace tavo
