// Code patches, cheats and module headers: the input is one file's bytes, checked as an IPS or
// IPS32 patch file the way the mod list checks one (written to a file named for the main module
// and to one named for no module, read a piece at a time), and against the format's rules walked
// over the bytes in memory here; the two must agree. It is also read as a text patch, a cheat
// file (with no cheat enabled and with every title enabled) and the header of a code module.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "main/sha256.hpp"
#include "mods/cheats.hpp"
#include "mods/code_patches.hpp"
#include "mods/mods_context.hpp"

using namespace tavo::mods;
namespace fs = std::filesystem;

namespace {

const std::string kMain = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// "PATCH" or "IPS32", records of an offset, a big-endian size and that much data (a run: two
// bytes of length and one of value when the size is 0), up to the end mark; at least one record.
bool valid_ips(std::string_view bytes) {
  if (bytes.size() < 8) return false;
  size_t width = 0;
  std::string_view marker;
  if (bytes.starts_with("IPS32")) {
    width = 4;
    marker = "EEOF";
  } else if (bytes.starts_with("PATCH")) {
    width = 3;
    marker = "EOF";
  } else {
    return false;
  }
  size_t p = 5, records = 0;
  while (p < bytes.size()) {
    if (bytes.size() - p >= width && bytes.substr(p, width) == marker) return records >= 1;
    if (p + width + 2 > bytes.size()) return false;
    const size_t size = static_cast<unsigned char>(bytes[p + width]) << 8 | static_cast<unsigned char>(bytes[p + width + 1]);
    p += width + 2 + (size > 0 ? size : 3);
    if (p > bytes.size()) return false;
    ++records;
  }
  return false;
}

const fs::path& mod_folder() {
  static const fs::path folder = [] {
    std::random_device random;
    fs::path made = fs::temp_directory_path() / ("tavo-fuzz-patches-" + std::to_string(random()));
    fs::create_directories(made / "exefs");
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    // The same bytes named for main and for no module: a valid patch counts under each name.
    for (const std::string& stem : {kMain.substr(0, 40), std::string("fedcba9876543210")})
      std::ofstream(mod_folder() / "exefs" / (stem + ".ips"), std::ios::binary | std::ios::trunc)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const FoundPatches found = find_code_patches(mod_folder(), "m", {{"main", kMain}});
    const size_t valid = valid_ips(bytes) ? 1 : 0;
    if (found.matched.size() != valid || found.unmatched != valid) std::abort();
    if (!found.matched.empty() && found.matched[0].patch.sha256 != tavo::sha256_hex(bytes)) std::abort();
  }
  (void)parse_pchtxt(bytes);
  uint64_t text_end = 0x100000;
  if (size >= sizeof text_end) std::memcpy(&text_end, data, sizeof text_end);
  CheatTitles enabled;
  for (const ModCheat& cheat : parse_cheat_file(bytes, "cheats.txt", text_end, nullptr)) enabled.insert(cheat.title);
  (void)parse_cheat_file(bytes, "cheats.txt", text_end, &enabled);
  (void)parse_module_header(bytes);
  return 0;
}
