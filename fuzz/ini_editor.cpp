// The runtime's ini editor: the input is a file's bytes. Besides reading it whole, one key is
// set to a value taken from the input; a value without quotes or line breaks must read back
// exactly as it was set, whatever the file around it holds.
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

  // The value: the input's last 32 bytes, without what the property leaves out.
  std::string value;
  for (char c : bytes.substr(size > 32 ? size - 32 : 0))
    if (c != '"' && c != '\r' && c != '\n') value += c;
  value = utf8_lossy(value);
  if (!ini_set(doc, "zq4", "fps", value)) return 0;
  if (ini_get(doc, "zq4", "fps") != value) std::abort();
  (void)ini_to_string(doc);
  return 0;
}
