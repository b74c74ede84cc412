// The mods' own files and the state files the launcher reads back: the input is one file's
// bytes, read as mod.json (with and without saved choices taken from the same bytes), as the
// saved choices, the enabled cheats, the [mods] keys and the build's applied digests. Its lines
// are also taken as mod folder names: those the [mods] keys keep must read back as they were.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <cstdlib>
#include <string>
#include <vector>

#include "ini/ini.hpp"
#include "main/utf8_text.hpp"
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

  std::vector<std::string> names;
  for (std::string_view rest = bytes; !rest.empty();) {
    const size_t end = rest.find('\n');
    if (std::string name = tavo::utf8_lossy(rest.substr(0, end)); !name.empty()) names.push_back(std::move(name));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const auto left_out = names_left_out_of_keys(names);
  std::vector<std::string> kept;
  for (const std::string& name : names)
    if (!left_out.count(name)) kept.push_back(name);
  tavo::IniDocument doc;
  if (!tavo::ini_set(doc, "mods", "order", join_mod_list(kept))) std::abort();
  if (split_mod_list(tavo::ini_get(doc, "mods", "order").value_or("")) != kept) std::abort();
  return 0;
}
