#pragma once
// Small game dumps written for real: code modules whose 84-byte header carries a build id, a
// romfs folder, add-on folders and the repository's list of supported builds. Only the bytes
// the launcher reads are meaningful; everything else is filler.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::testing {

// A build id the default list supports, and one it does not.
inline constexpr std::string_view kSupportedBuildId = "0123456789ABCDEF0123456789ABCDEF01234567";
inline constexpr std::string_view kOtherBuildId = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";

inline const std::vector<std::string>& dump_modules() {
  static const std::vector<std::string> modules = {"main",    "sdk",     "subsdk0", "subsdk1",
                                                   "subsdk2", "subsdk3", "rtld"};
  return modules;
}

// The header of a code module: `magic` at 0, the 20 bytes of `build_id` (40 hexadecimal
// digits) at 0x40, `size` bytes in all.
inline std::string module_bytes(std::string_view build_id, std::string_view magic = "NSO0",
                                size_t size = 0x100) {
  std::string bytes(size, '\0');
  bytes.replace(0, std::min(magic.size(), size), magic.substr(0, size));
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < build_id.size() && 0x40 + i / 2 < size; i += 2)
    bytes[0x40 + i / 2] = static_cast<char>(nibble(build_id[i]) * 16 + nibble(build_id[i + 1]));
  return bytes;
}

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct DumpRoot {
  std::string build_id = std::string(kSupportedBuildId);
  std::string magic = "NSO0";        // "NCA3" or the like: an encrypted main module
  size_t main_size = 0x100;          // below 84: a truncated header
  std::vector<std::string> missing;  // modules left out
  bool romfs = true;

  static DumpRoot of_build(std::string_view id) {
    DumpRoot spec;
    spec.build_id = id;
    return spec;
  }
};

// `root`/exefs with the seven modules and `root`/romfs holding one file.
inline void write_dump_root(const std::filesystem::path& root, const DumpRoot& spec = {}) {
  std::filesystem::create_directories(root / "exefs");
  for (const auto& module : dump_modules()) {
    bool skip = false;
    for (const auto& m : spec.missing) skip = skip || m == module;
    if (skip) continue;
    write_bytes(root / "exefs" / module,
                module == "main" ? module_bytes(spec.build_id, spec.magic, spec.main_size)
                                 : module_bytes(spec.build_id));
  }
  if (spec.romfs) write_bytes(root / "romfs" / "data.arc", "romfs");
}

// An add-on folder <dump>/dlc/<name>, with its romfs directly or under <name>/<number>/.
inline void write_dlc(const std::filesystem::path& dump, std::string_view name,
                      std::string_view number = "") {
  std::filesystem::path folder = dump / "dlc" / name;
  if (!number.empty()) folder /= number;
  write_bytes(folder / "romfs" / "addon.arc", "addon");
}

// <repo>/tavo/supported_builds.txt; by default one line naming kSupportedBuildId as 1.0.0.
inline void write_supported_builds(
    const std::filesystem::path& repo,
    std::string_view text = "0123456789ABCDEF0123456789ABCDEF01234567 1.0.0\n") {
  write_bytes(repo / "tavo" / "supported_builds.txt", text);
}

}  // namespace tavo::testing
