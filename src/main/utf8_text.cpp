#include "main/utf8_text.hpp"

#include <charconv>
#include <cstdint>

namespace tavo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in_range(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

}  // namespace

// Follows the Unicode recommendation for replacement (the maximal subpart of an ill-formed
// sequence is one error), so every byte string has exactly one lossy reading.
Utf8Step decode_utf8(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t cp = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    need = 1;
    cp = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F; // no surrogates
  } else if (in_range(lead, 0xF0, 0xF4)) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
  } else {
    return {0, 1, false};
  }

  size_t length = 1;
  for (size_t k = 0; k < need; ++k) {
    size_t i = pos + 1 + k;
    if (i >= text.size()) return {0, length, false};
    unsigned char c = byte(i);
    if (k == 0 ? !in_range(c, low, high) : !in_range(c, 0x80, 0xBF)) return {0, length, false};
    cp = (cp << 6) | (c & 0x3F);
    ++length;
  }
  return {cp, length, true};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    Utf8Step step = decode_utf8(bytes, pos);
    if (step.valid)
      out.append(bytes.substr(pos, step.length));
    else
      out.append(kReplacement);
    pos += step.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    Utf8Step step = decode_utf8(text, pos);
    if (!step.valid || !is_white_space(step.code_point)) break;
    pos += step.length;
  }
  return text.substr(pos);
}

namespace {

// Where the last decoding step of text[0, end) begins. Steps begin at every byte that is not
// a continuation byte (0x80 to 0xBF) and at continuation bytes no lead byte claims, so the
// step is found by looking back at most three bytes, never by decoding from the start.
Utf8Step last_step(std::string_view text, size_t end, size_t& start) {
  size_t lead = end - 1;
  const auto continuation = [&](size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  while (lead > 0 && end - lead < 4 && continuation(lead)) --lead;
  if (!continuation(lead)) {
    Utf8Step step = decode_utf8(text, lead);
    if (lead + step.length == end) {
      start = lead;
      return step;
    }
  }
  start = end - 1;  // a stray continuation byte is an ill-formed step of its own
  return {0, 1, false};
}

}  // namespace

// Walks back from the end: a long line with white space only at its start costs nothing.
std::string_view trim_white_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = 0;
    Utf8Step step = last_step(text, end, start);
    if (!step.valid || !is_white_space(step.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white(std::string_view text) { return trim_white_end(trim_white_start(text)); }

bool has_control_character(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    Utf8Step step = decode_utf8(text, pos);
    if (step.valid && (step.code_point < 0x20 || (step.code_point >= 0x7F && step.code_point <= 0x9F)))
      return true;
    pos += step.length;
  }
  return false;
}

bool valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    Utf8Step step = decode_utf8(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t pos = 0; pos < text.size();) {
    Utf8Step step = decode_utf8(text, pos);
    // An ill-formed sequence is never white space.
    if (step.valid && is_white_space(step.code_point)) {
      if (pos > start) pieces.push_back(text.substr(start, pos - start));
      start = pos + step.length;
    }
    pos += step.length;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  auto value = parse_decimal_u64(text);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace tavo

namespace tavo {

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  try {
    std::u8string bytes = path.u8string();
    std::string text(bytes.begin(), bytes.end());
    if (!valid_utf8(text)) return std::nullopt;
    return text;
  } catch (...) {
    // A name the platform cannot convert is not Unicode either.
    return std::nullopt;
  }
}

}  // namespace tavo
