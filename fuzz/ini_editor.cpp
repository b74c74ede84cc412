// The runtime's ini editor: the input is a file's bytes. Besides reading it whole, one key is
// set to a value taken from the input; a value that ini_value_fits accepts (every value without
// quotes, line breaks or NULs among them) must read back exactly as it was set, whatever the
// file around it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ini/ini.hpp"
#include "main/utf8_text.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (ini_text_refusal("fuzz.ini", bytes)) return 0;
  IniDocument doc = ini_parse(utf8_lossy(bytes));
  (void)ini_flatten(doc);
  (void)ini_get(doc, "zq4", "fps");

  // The value: the input's last 32 bytes.
  const std::string value = utf8_lossy(bytes.substr(size > 32 ? size - 32 : 0));
  const bool fits = ini_value_fits(value);
  if (!fits && value.find_first_of(std::string_view("\"\r\n\0", 4)) == std::string::npos) std::abort();
  if (!ini_set(doc, "zq4", "fps", value)) {
    if (fits) std::abort();
    return 0;
  }
  if (fits && ini_get(doc, "zq4", "fps") != value) std::abort();
  (void)ini_to_string(doc);
  return 0;
}
