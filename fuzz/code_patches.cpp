// Code patches, cheats and module headers: the input is one file's bytes, read as an IPS or
// IPS32 patch, a text patch, a cheat file (with no cheat enabled and with every title enabled)
// and the header of a code module.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mods/cheats.hpp"
#include "mods/code_patches.hpp"
#include "mods/mods_context.hpp"

using namespace tavo::mods;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)validate_ips_patch(bytes);
  (void)parse_pchtxt(bytes);
  uint64_t text_end = 0x100000;
  if (size >= sizeof text_end) std::memcpy(&text_end, data, sizeof text_end);
  CheatTitles enabled;
  for (const ModCheat& cheat : parse_cheat_file(bytes, "cheats.txt", text_end, nullptr)) enabled.insert(cheat.title);
  (void)parse_cheat_file(bytes, "cheats.txt", text_end, &enabled);
  (void)parse_module_header(bytes);
  return 0;
}
