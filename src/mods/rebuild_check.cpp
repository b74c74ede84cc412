/*
 * Rebuilds each module's patch list as the enabled mods would give it now, hashes it and compares
 * the result with the digest recorded by the last build. An empty digest stands for "no patches"
 * on both sides, so an unusable record reads as a build without patches.
 */
#include "mods/rebuild_check.hpp"

#include "main/sha256.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_json.hpp"
#include "main/system_helpers.hpp"
#include "mods/mod_files.hpp"

namespace tavo::mods {

std::map<std::string, std::string> parse_applied_digests(std::string_view bytes) {
  std::map<std::string, std::string> digests;
  // The library would skip a byte order mark, which the record must not have.
  if (!valid_utf8(bytes) || bytes.starts_with("\xEF\xBB\xBF")) return digests;
  const SortedJson doc = SortedJson::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return digests;
  auto modules = doc.find("modules");
  if (modules == doc.end() || !modules->is_object()) return digests;
  for (auto it = modules->begin(); it != modules->end(); ++it)
    if (it.value().is_string()) digests.emplace(it.key(), it.value().get<std::string>());
  return digests;
}

std::map<std::string, std::string> read_applied_digests(const fs::path& play_dir) {
  auto bytes = read_regular_file(play_dir / "build" / "m3_applied.json", kStateFileLimit);
  if (!bytes) return {};
  return parse_applied_digests(*bytes);
}

// Order and labels count: swapping two patches changes the digest even when their contents stay
// the same.
std::string module_patch_digest(const std::vector<CodePatch>& patches) {
  if (patches.empty()) return {};
  std::string text;
  for (const auto& patch : patches) text += patch.label + "\t" + patch.sha256 + "\n";
  return sha256_hex(text);
}

std::vector<std::string> rebuild_check(const std::map<std::string, std::string>& module_ids,
                                       const std::vector<const std::vector<ModulePatch>*>& enabled,
                                       const fs::path& play_dir) {
  std::map<std::string, std::vector<CodePatch>> lists;
  // Modules without patches get an empty list too, so one whose last patch was removed is still
  // compared and reported.
  for (const auto& [module, id] : module_ids) lists[module];
  // Only the mods are reversed, not the records within one: A with a1, a2 and then B with b1 give
  // b1, a1, a2. Records for modules not in module_ids are dropped.
  for (auto mod = enabled.rbegin(); mod != enabled.rend(); ++mod)
    for (const ModulePatch& record : **mod)
      if (auto list = lists.find(record.module); list != lists.end()) list->second.push_back(record.patch);
  const auto applied = read_applied_digests(play_dir);
  std::vector<std::string> modules;
  for (const auto& [module, patches] : lists) {
    auto recorded = applied.find(module);
    if (module_patch_digest(patches) != (recorded == applied.end() ? std::string() : recorded->second))
      modules.push_back(module);
  }
  return modules;
}

}  // namespace tavo::mods
