#include "mods/patch_cache.hpp"

#include <algorithm>

namespace tavo::mods {

std::optional<PatchAnswer> PatchCache::answer(const fs::path& file, const fs::path& identity, PatchFormat format,
                                              const Check& check) {
  auto stamp = platform::file_stat(file);
  if (!stamp) return std::nullopt;
  Key key{identity.native(), format};
  if (auto kept = trusted(key, *stamp)) return kept;
  const auto read_at = clock_();
  auto checked = check();
  // A file that changed while it was read is checked again next time.
  if (checked && platform::file_stat(file) == stamp) keep(std::move(key), *stamp, read_at, *checked);
  return checked;
}

std::optional<PatchAnswer> PatchCache::trusted(const Key& key, const platform::FileStat& stamp) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  Entry& entry = it->second;
  entry.pass = pass_;
  // The rule git keeps for its index: a file stamped as late as it was read may have been
  // written again within the same tick of its times.
  if (!(entry.stamp == stamp) || std::max(stamp.written, stamp.changed) + kStampGrain > entry.read_at)
    return std::nullopt;
  return entry.answer;
}

void PatchCache::keep(Key key, const platform::FileStat& stamp, std::chrono::system_clock::time_point read_at,
                      PatchAnswer answer) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(key), Entry{stamp, read_at, std::move(answer), pass_});
}

uint64_t PatchCache::begin_pass() {
  std::lock_guard lock(mutex_);
  return ++pass_;
}

void PatchCache::end_pass(uint64_t number) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [number](const auto& item) { return item.second.pass < number; });
}

PatchCache::Pass::Pass(PatchCache* cache) : cache_(cache) {
  if (cache_) number_ = cache_->begin_pass();
}

PatchCache::Pass::~Pass() {
  if (cache_) cache_->end_pass(number_);
}

size_t PatchCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tavo::mods
