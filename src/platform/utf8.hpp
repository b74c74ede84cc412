#pragma once
// The one UTF-8 decoder of the platform layer, shared by both implementations.
#include <cstddef>
#include <string_view>

namespace tavo::platform {

struct Utf8Step {
  char32_t cp = 0;
  size_t len = 0;  // 0: the byte at the position does not start a valid sequence
};

// Decodes the sequence that starts at text[i]. Overlong forms, surrogates and values past
// U+10FFFF are not valid.
inline Utf8Step decode_utf8(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return {};
  if (len == 1) return {c, 1};
  char32_t cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (d & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

}  // namespace tavo::platform
