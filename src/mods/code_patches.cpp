#include "mods/code_patches.hpp"

#include <algorithm>
#include <set>

#include "main/sha256.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {
namespace {

bool is_build_id(std::string_view text) { return text.size() >= 16 && all_hex(text); }

uint32_t big_endian16(std::string_view bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
         static_cast<unsigned char>(bytes[at + 1]);
}

// The line up to its comment: '#' or "//" outside double quotes.
std::string_view strip_pchtxt_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && (i == 0 || line[i - 1] != '\\')) {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) return line.substr(0, i);
  }
  return line;
}

// The bytes of a patch in memory, as validate_ips reads them.
struct InMemory {
  std::string_view bytes;
  uint64_t size() const { return bytes.size(); }
  std::string_view at(uint64_t pos, size_t n) { return bytes.substr(static_cast<size_t>(pos), n); }
};

// A patch file read through a window of 1 MiB: the walk reads record heads only, so the data of
// the records is skipped over, never held. A read that fails reads as the end of the file.
class FileWindow {
 public:
  FileWindow(platform::InFile& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const { return size_; }
  std::string_view at(uint64_t pos, size_t n) {
    if (pos < start_ || pos + n > start_ + held_.size()) {
      held_.clear();
      start_ = pos;
      if (!file_.seek(pos)) return {};
      held_.resize(kWindow);
      auto got = file_.read(held_.data(), held_.size());
      held_.resize(got ? *got : 0);
    }
    return std::string_view(held_).substr(static_cast<size_t>(pos - start_), n);
  }

 private:
  static constexpr size_t kWindow = 1 << 20;
  platform::InFile& file_;
  uint64_t size_;
  uint64_t start_ = 0;
  std::string held_;
};

// "PATCH" or "IPS32", then records up to the end mark; at least one record. `Bytes` gives the
// length and the bytes at a position.
template <class Bytes>
bool validate_ips(Bytes&& bytes) {
  const uint64_t length = bytes.size();
  if (length < 8) return false;
  const std::string_view header = bytes.at(0, 5);
  size_t width = 0;
  std::string_view marker;
  if (header == "IPS32") {
    width = 4;
    marker = "EEOF";
  } else if (header == "PATCH") {
    width = 3;
    marker = "EOF";
  } else {
    return false;
  }
  uint64_t p = 5, records = 0;
  while (p < length) {
    if (length - p >= width && bytes.at(p, width) == marker) return records >= 1;
    if (p + width + 2 > length) return false;
    const std::string_view size_bytes = bytes.at(p + width, 2);
    if (size_bytes.size() != 2) return false;
    const uint32_t size = big_endian16(size_bytes, 0);
    p += width + 2 + (size > 0 ? size : 3);
    if (p > length) return false;
    ++records;
  }
  return false;
}

// The SHA-256 of an IPS or IPS32 patch file within its format's limit (a larger one adds its
// warning), walked and then hashed a piece at a time on one open file; none for a file that is
// not such a patch or cannot be read.
std::optional<std::string> ips_file_digest(const fs::path& mod, const fs::path& file, std::vector<std::string>* warnings) {
  auto opened = platform::InFile::open_regular(file);
  if (!opened) return std::nullopt;
  auto size = opened->size();
  if (!size) return std::nullopt;
  FileWindow window(*opened, *size);
  const uint64_t limit = window.size() >= 5 && window.at(0, 5) == "IPS32" ? kIps32FileLimit : kIpsFileLimit;
  if (*size > limit) {
    if (warnings) warnings->push_back(too_large_warning(mod, file, limit));
    return std::nullopt;
  }
  if (!validate_ips(window) || !opened->seek(0)) return std::nullopt;
  return sha256_read(*opened, *size);
}

// The extension without its dot, ASCII lower-cased; none without one or when not Unicode.
std::optional<std::string> lower_extension(const fs::path& file) {
  const fs::path ext = file.extension();
  if (ext.empty()) return std::nullopt;
  auto text = path_to_utf8(ext);
  if (!text || text->size() < 2) return std::nullopt;
  return ascii_lower(std::string_view(*text).substr(1));
}

}  // namespace

std::vector<fs::path> exefs_dirs(const fs::path& mod) {
  std::vector<fs::path> dirs = existing_title_places(mod, "exefs");
  const fs::path patches = mod / "atmosphere" / "exefs_patches";
  if (is_folder(patches)) {
    for (auto& sub : sorted_subdirs(patches)) dirs.push_back(std::move(sub));
    dirs.push_back(patches);
  }
  return dirs;
}

std::vector<CodePatch> find_code_patches(const fs::path& mod, std::string_view folder_name,
                                         std::vector<std::string>* warnings) {
  std::vector<CodePatch> patches;
  std::set<fs::path> seen;
  for (const fs::path& dir : exefs_dirs(mod)) {
    for (const fs::path& file : sorted_files(dir)) {
      // The name tests first: they cost nothing, the identity and the bytes do.
      auto ext = lower_extension(file);
      if (!ext || (*ext != "ips" && *ext != "pchtxt")) continue;
      const bool ips = *ext == "ips";
      std::string build_id;
      if (ips) {
        build_id = ascii_lower(path_to_utf8(file.stem()).value_or(""));
        if (!is_build_id(build_id)) continue;
      }
      if (!seen.insert(file_identity(file)).second) continue;
      const std::string name = path_to_utf8(file.filename()).value_or("");
      std::string sha256;
      if (ips) {
        // Walked and hashed a piece at a time: a patch may be as large as its format allows.
        auto digest = ips_file_digest(mod, file, warnings);
        if (!digest) continue;
        sha256 = std::move(*digest);
      } else {
        auto bytes = read_mod_file(mod, file, kModTextFileLimit, warnings);
        if (!bytes) continue;
        auto id = parse_pchtxt(utf8_lossy(*bytes));
        if (!id) continue;
        build_id = std::move(*id);
        sha256 = sha256_hex(*bytes);
      }
      patches.push_back({std::string(folder_name) + ":" + name, std::move(sha256), std::move(build_id)});
    }
  }
  return patches;
}

bool validate_ips_patch(std::string_view bytes) { return validate_ips(InMemory{bytes}); }

std::optional<std::string> parse_pchtxt(std::string_view text) {
  bool enabled = false, patch_line = false;
  std::string build_id;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = trim_white(strip_pchtxt_comment(line));
    if (line.empty()) continue;
    if (line.front() == '@') {
      const std::string word = ascii_lower(line.substr(1));
      if (word.starts_with("nsobid-")) {
        std::string_view id = trim_white(std::string_view(word).substr(7));
        if (is_build_id(id)) build_id = std::string(id);
      } else if (word == "enabled") {
        enabled = true;
      } else if (word == "disabled") {
        enabled = false;
      } else if (word == "stop") {
        break;
      }
      continue;
    }
    if (enabled && split_white(line).size() >= 2) patch_line = true;
  }
  if (patch_line && !build_id.empty()) return build_id;
  return std::nullopt;
}

bool build_id_matches(std::string_view patch_id, std::string_view module_id) {
  const std::string patch = ascii_lower(trim_white(patch_id));
  const std::string module = ascii_lower(trim_white(module_id));
  if (!is_build_id(patch) || module.size() != 64 || !all_hex(module)) return false;
  if (patch.size() == 64) return patch == module;
  if (patch.size() > 64) return false;
  if (!module.starts_with(patch)) return false;
  const std::string_view rest = std::string_view(module).substr(patch.size());
  return patch.size() >= 40 || std::all_of(rest.begin(), rest.end(), [](char c) { return c == '0'; });
}

}  // namespace tavo::mods
