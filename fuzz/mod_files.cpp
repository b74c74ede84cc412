// The mods' own files and the state files the launcher reads back: the input is one file's
// bytes, read as mod.json (with and without saved choices taken from the same bytes), as the
// saved choices, the enabled cheats, the [mods] keys and the build's applied digests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/mod_json.hpp"
#include "mods/mod_state_files.hpp"
#include "mods/rebuild_check.hpp"

using namespace tavo::mods;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)parse_mod_json(bytes, nullptr);
  const SortedJson choices = parse_mod_choices(bytes);
  for (auto it = choices.begin(); it != choices.end(); ++it) {
    if (const SortedJson* saved = choices_of(choices, it.key())) (void)parse_mod_json(bytes, saved);
  }
  (void)mod_choices_text(choices);
  (void)parse_enabled_cheats(bytes);
  (void)parse_mods_keys(bytes);
  (void)tavo::mods::parse_applied_digests(bytes);
  return 0;
}
