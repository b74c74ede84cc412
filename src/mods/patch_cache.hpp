#pragma once
// What the list learnt of each code patch file it checked, kept while the file stays as it was:
// a patch file may be as large as its format allows (4 GiB), and the list is built on every
// mods command, on the UI thread. One cache belongs to the mods commands of one command table,
// so it lives as long as the launcher and no longer. It keeps an entry for each patch file the
// last list looked at, and drops the others when a list ends, so it follows the mods folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/platform.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

// How a file is checked, which its name decides: the same file may be reached as both.
enum class PatchFormat { ips, text };

// What a file's content says of it, and nothing its name says: the module a patch goes to comes
// from the name each time, as the game takes it.
struct PatchAnswer {
  enum class Kind { patch, not_a_patch, too_large };
  Kind kind = Kind::not_a_patch;
  std::string sha256;    // patch: of the file's bytes
  std::string build_id;  // a text patch: the build id it names inside, lower case; empty for IPS
  uint64_t limit = 0;    // too_large: the size limit it is over

  bool operator==(const PatchAnswer&) const = default;
};

// Times closer than this to the moment a file was read may not tell a later edit apart: FAT
// keeps write times to two seconds, other file systems to one, and the clock the system stamps
// files with lags the precise one.
inline constexpr std::chrono::seconds kStampGrain{2};

class PatchCache {
 public:
  using Clock = std::chrono::system_clock::time_point (*)();
  using Check = std::function<std::optional<PatchAnswer>()>;

  PatchCache() = default;
  // `clock` tells the moment a file is read.
  explicit PatchCache(Clock clock) : clock_(clock) {}

  // The answer for `file` (`identity`: its canonical path) checked as `format`: the kept one
  // while the file is the same file (a file renamed over it is another) with the same size, write
  // time and change time, and those times were older by kStampGrain than the moment it was read
  // (an edit within that time may keep all of them); else `check`'s, which is kept unless the
  // file changed while it was read. None when the file cannot be read, and that is not kept: the
  // file may become readable without another stamp.
  std::optional<PatchAnswer> answer(const fs::path& file, const fs::path& identity, PatchFormat format,
                                    const Check& check);

  // One list's pass over the mods folder: when it ends, the entries of files that no list looked
  // at since it began are dropped.
  class Pass {
   public:
    explicit Pass(PatchCache* cache);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    PatchCache* cache_;
    uint64_t number_ = 0;
  };

  size_t size() const;

 private:
  struct Key {
    fs::path::string_type identity;
    PatchFormat format;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<fs::path::string_type>{}(key.identity) ^ static_cast<size_t>(key.format);
    }
  };
  struct Entry {
    platform::FileStat stamp;
    std::chrono::system_clock::time_point read_at;
    PatchAnswer answer;
    uint64_t pass = 0;  // the last pass that looked it up
  };

  std::optional<PatchAnswer> trusted(const Key& key, const platform::FileStat& stamp);
  void keep(Key key, const platform::FileStat& stamp, std::chrono::system_clock::time_point read_at, PatchAnswer answer);
  uint64_t begin_pass();
  void end_pass(uint64_t number);

  Clock clock_ = platform::precise_now;
  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  uint64_t pass_ = 0;
};

}  // namespace tavo::mods
