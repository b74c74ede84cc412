/*
 * Gathers the facts about the installed game that patches are matched against. load_mods_context
 * finds the repo and play folder, reads each code module's header for its build id, and copies the
 * running state under the lock. When main has no readable header, a listed supported build lends
 * its id, so matching can still go on. Apart from the repo lookup, whatever cannot be read is left
 * out and is no error.
 */
#include "mods/mods_context.hpp"

#include <mutex>

#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "setup/dump_scan.hpp"

namespace tavo::mods {
namespace {

constexpr size_t kHeaderSize = 96;
constexpr size_t kTextOffset = 0x14;
constexpr size_t kTextSize = 0x18;
constexpr size_t kBuildIdOffset = 0x40;
constexpr size_t kBuildIdSize = 32;

uint32_t little_endian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  // The step through unsigned char stops bytes of 0x80 and above from being sign-extended over the
  // higher bits. Bytes 78 56 34 12 give 0x12345678.
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// The exefs folder the module ids come from: the install's own when its main module is there,
// else the one of the chosen game files, else none.
std::optional<fs::path> exefs_for_ids(const PlaySite& site, const Config& config, const fs::path& repo,
                                      const fs::path& play) {
  const fs::path candidate = exefs_folder(PlanFolders{repo, play, site.site.install.tools});
  if (is_file(candidate / "main")) return candidate;
  auto plan = site.plan_game_files(config);
  if (!plan) return std::nullopt;
  return plan->exefs;
}

}  // namespace

std::optional<ModuleHeader> parse_module_header(std::string_view header) {
  // This size check covers every fixed offset read below: the last id byte is at 0x40 + 31 = 95.
  if (header.size() < kHeaderSize || !header.starts_with("NSO0")) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  ModuleHeader out;
  out.build_id.reserve(kBuildIdSize * 2);
  for (size_t i = kBuildIdOffset; i < kBuildIdOffset + kBuildIdSize; ++i) {
    const auto byte = static_cast<unsigned char>(header[i]);
    // The high half goes first, so byte 0xA5 becomes "a5" and the 32 bytes become 64 digits.
    out.build_id.push_back(kDigits[byte >> 4]);
    out.build_id.push_back(kDigits[byte & 0xF]);
  }
  // One operand is widened before the addition, so a sum above 32 bits does not wrap.
  out.text_end = static_cast<uint64_t>(little_endian32(header, kTextOffset)) + little_endian32(header, kTextSize);
  return out;
}

std::optional<ModuleHeader> read_module_header(const fs::path& module) {
  auto header = setup::read_module_header(module, kHeaderSize);
  if (!header) return std::nullopt;
  return parse_module_header(*header);
}

Result<ModsContext> load_mods_context(const PlaySite& site, PlayState& state) {
  const Config config = site.site.load_config();
  auto repo = require_repo(config.repo_dir, site.site.install);
  if (!repo) return std::move(repo).take_error();
  ModsContext context;
  context.play_dir = play_folder(config.game_dir, *repo, site.site.install);

  if (auto exefs = exefs_for_ids(site, config, *repo, context.play_dir)) {
    for (std::string_view name : setup::kCodeModules) {
      auto header = read_module_header(*exefs / std::string(name));
      if (!header) continue;
      context.module_ids[std::string(name)] = header->build_id;
      if (name == "main") context.main_text_end = header->text_end;
    }
  }
  // In this fallback main_text_end stays 0, because the id comes from a list and not from a
  // header.
  if (!main_module_id(context.module_ids)) {
    auto builds = setup::read_supported_builds(*repo);
    if (!builds.empty()) {
      std::string id = ascii_lower(builds.front().build_id);
      // Shorter ids are filled with zeros to the header form's length: 40 digits gain 24 zeros.
      if (id.size() < 64) id.append(64 - id.size(), '0');
      context.module_ids["main"] = std::move(id);
    }
  }
  {
    // The lock covers just this read, so the file work above never holds up other users of the
    // state.
    std::lock_guard lock(state.mutex);
    context.game_running = state.status.state == "running";
  }
  return context;
}

std::optional<std::string> main_module_id(const std::map<std::string, std::string>& module_ids) {
  auto it = module_ids.find("main");
  if (it == module_ids.end()) return std::nullopt;
  return it->second;
}

}  // namespace tavo::mods
