// The language pack reader: the input is a pack file's text, read as de.json and as a file
// whose name gives no code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/locales.hpp"
#include "main/utf8_text.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The file reader refuses what is not UTF-8 before the pack reader sees it.
  if (!valid_utf8(text)) return 0;
  (void)parse_locale_text(text, std::string("de"));
  (void)parse_locale_text(text, std::nullopt);
  return 0;
}
