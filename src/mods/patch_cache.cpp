#include "mods/patch_cache.hpp"

#include <algorithm>
#include <vector>

namespace tavo::mods {

std::optional<FileStamp> file_stamp(const fs::path& file) {
  auto id = platform::file_id(file);
  if (!id) return std::nullopt;
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const fs::file_time_type written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return FileStamp{*id, static_cast<uint64_t>(size), written};
}

std::optional<PatchAnswer> PatchCache::find(const fs::path& identity, const FileStamp& stamp) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(identity.native());
  if (it == entries_.end()) return std::nullopt;
  if (!(it->second.stamp == stamp)) {
    entries_.erase(it);
    return std::nullopt;
  }
  it->second.used = ++clock_;
  return it->second.answer;
}

void PatchCache::keep(const fs::path& identity, const FileStamp& stamp, PatchAnswer answer) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kPatchCacheEntries && !entries_.count(identity.native())) {
    std::vector<uint64_t> used;
    used.reserve(entries_.size());
    for (const auto& [path, entry] : entries_) used.push_back(entry.used);
    auto middle = used.begin() + static_cast<std::ptrdiff_t>(used.size() / 2);
    std::nth_element(used.begin(), middle, used.end());
    const uint64_t cut = *middle;
    std::erase_if(entries_, [cut](const auto& item) { return item.second.used < cut; });
    if (entries_.size() >= kPatchCacheEntries) entries_.clear();
  }
  entries_[identity.native()] = Entry{stamp, std::move(answer), ++clock_};
}

size_t PatchCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tavo::mods
