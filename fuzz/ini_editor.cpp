// The runtime's ini editor: the input is a file's bytes, parsed as they are (not only UTF-8, as
// the launcher reads a file in an 8-bit code page). Besides reading it whole, one key is set to a
// value taken from the input; a value that ini_value_fits accepts (every value without quotes,
// line breaks or NULs among them) must read back exactly as it was set, whatever the file around
// it holds, and every line the edit does not touch must come back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ini/ini.hpp"
#include "main/utf8_text.hpp"

using namespace tavo;

namespace {

// `after` is `before` with one line changed, or with lines inserted in one place (a new key, or
// a new section at the end).
bool one_place_changed(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  if (after.size() < before.size()) return false;
  size_t head = 0;
  while (head < before.size() && before[head] == after[head]) ++head;
  if (after.size() == before.size()) {
    for (size_t i = head + 1; i < before.size(); ++i)
      if (before[i] != after[i]) return false;
    return true;
  }
  const size_t added = after.size() - before.size();
  if (added > 3) return false;
  for (size_t i = head; i < before.size(); ++i)
    if (before[i] != after[i + added]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (ini_text_refusal("fuzz.ini", bytes)) return 0;
  IniDocument doc = ini_parse(bytes);
  (void)ini_flatten(doc);
  (void)ini_get(doc, "zq4", "fps");
  const IniDocument before = doc;

  // The value: the input's last 32 bytes, as text (callers set UTF-8 values).
  const std::string value = utf8_lossy(bytes.substr(size > 32 ? size - 32 : 0));
  const bool fits = ini_value_fits(value);
  if (!fits && value.find_first_of(std::string_view("\"\r\n\0", 4)) == std::string::npos) std::abort();
  if (!ini_set(doc, "zq4", "fps", value)) {
    if (fits) std::abort();
    return 0;
  }
  if (fits && ini_get(doc, "zq4", "fps") != value) std::abort();
  if (!one_place_changed(before.lines, doc.lines)) std::abort();
  (void)ini_to_string(doc);
  return 0;
}
