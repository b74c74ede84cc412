#pragma once
// What the list learnt of each code patch file it checked, kept while the file stays as it was:
// a patch file may be as large as its format allows (4 GiB), and the list is built on every
// mods command, on the UI thread. One cache belongs to the mods commands of one command table,
// so it lives as long as the launcher and no longer; it holds at most kPatchCacheEntries files.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/platform.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

inline constexpr size_t kPatchCacheEntries = 4096;

// What says that a file is still the one that was checked: the file itself (a file renamed over
// it is another), its size and its last write time.
struct FileStamp {
  platform::FileId id;
  uint64_t size = 0;
  fs::file_time_type written;

  bool operator==(const FileStamp&) const = default;
};
// None when the file cannot be read.
std::optional<FileStamp> file_stamp(const fs::path& file);

// The answer of one patch file's check.
struct PatchAnswer {
  enum class Kind { patch, not_a_patch, too_large };
  Kind kind = Kind::not_a_patch;
  std::string sha256;    // patch: of the file's bytes
  std::string build_id;  // patch: the build id it names, lower case
  uint64_t limit = 0;    // too_large: the size limit it is over

  bool operator==(const PatchAnswer&) const = default;
};

class PatchCache {
 public:
  // The answer kept for the file at `identity` (its canonical path) when its stamp is the same.
  std::optional<PatchAnswer> find(const fs::path& identity, const FileStamp& stamp);
  // Keeps an answer; when the cache is full, the half used longest ago goes first.
  void keep(const fs::path& identity, const FileStamp& stamp, PatchAnswer answer);
  size_t size() const;

 private:
  struct Entry {
    FileStamp stamp;
    PatchAnswer answer;
    uint64_t used = 0;
  };
  mutable std::mutex mutex_;
  std::unordered_map<fs::path::string_type, Entry> entries_;
  uint64_t clock_ = 0;
};

}  // namespace tavo::mods
