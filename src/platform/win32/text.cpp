// UTF-8 <-> UTF-16 without the code page: the core speaks UTF-8, the system UTF-16, and a
// malformed sequence on either side becomes U+FFFD instead of an exception or a lost name.
#include <cstdint>

#include "main/utf8_text.hpp"
#include "platform/win32/win32.hpp"

namespace tavo::platform::win32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The caller passes a code point up to 0x10FFFF that is no surrogate, since the value is split by
// arithmetic alone and not checked.
void append_utf16(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<wchar_t>(cp);
  } else {
    // Beyond 16 bits the remaining 20 bits go into two units of 10 bits each. U+1F600 leaves
    // 0xF600, which gives 0xD83D and then 0xDC00 + 0x200 = 0xDE00.
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::filesystem::path folder_from(UINT (*query)(LPWSTR, UINT), const wchar_t* fallback) {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = query(buffer, MAX_PATH + 1);
  // The query answers 0 on failure and, when the buffer is too small, the size it needs with the
  // terminator, so a value above MAX_PATH means the buffer holds no usable path.
  if (n == 0 || n > MAX_PATH) return fallback;
  return std::wstring(buffer, n);
}

}  // namespace

std::wstring widen(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    Utf8Step step = decode_utf8(text, i);
    // One U+FFFD for each byte that starts no well-formed sequence.
    append_utf16(out, step.valid ? step.code_point : kReplacement);
    // Moving one byte after a malformed start keeps the loop going and lets a valid sequence right
    // behind it still be decoded.
    i += step.valid ? step.length : 1;
  }
  return out;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Undoes the split in append_utf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high surrogate at the end of the text, or before a unit that is no low surrogate, lands
    // here; that next unit is then judged by itself.
    append_utf8(out, (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c);
  }
  return out;
}

std::filesystem::path system_folder() {
  return folder_from([](LPWSTR b, UINT n) { return ::GetSystemDirectoryW(b, n); },
                     L"C:\\Windows\\System32");
}

}  // namespace tavo::platform::win32
