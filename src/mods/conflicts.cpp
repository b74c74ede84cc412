#include "mods/conflicts.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {
namespace {

constexpr size_t kBlockSize = 1 << 20;
constexpr uint32_t kNone = UINT32_MAX;

void append_lower(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

// The last component of a listed entry's path as text. Where paths are byte strings the name
// is read in place; it is copied only when it is not valid UTF-8.
std::string_view entry_name(const fs::path& full, std::string& scratch) {
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    std::string_view native = full.native();
    const size_t slash = native.rfind(fs::path::preferred_separator);
    std::string_view name = slash == std::string_view::npos ? native : native.substr(slash + 1);
    if (valid_utf8(name)) return name;
    scratch = utf8_lossy(name);
  } else {
    scratch = platform::path_text(full.filename());
  }
  return scratch;
}

struct LayerWalk {
  ProviderMap& keys;
  uint32_t mod;
  std::vector<fs::path> on_walk;  // canonical paths of the folders being listed
  std::string key;                // the current folder's key prefix, "" or ending in '/'
  std::string scratch;
};

void walk_folder(LayerWalk& walk, const fs::path& folder, const fs::path& canonical) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  walk.on_walk.push_back(canonical);
  const size_t prefix = walk.key.size();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string_view name = entry_name(entry.path(), walk.scratch);
    if (name.empty() || name.front() == '.') continue;
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) {
      fs::path sub = canonical / entry.path().filename();
      if (is_reparse_point(entry.path())) {
        std::error_code link_ec;
        sub = fs::canonical(entry.path(), link_ec);
        if (link_ec) continue;
      }
      if (std::find(walk.on_walk.begin(), walk.on_walk.end(), sub) != walk.on_walk.end()) continue;
      append_lower(walk.key, name);
      walk.key.push_back('/');
      walk_folder(walk, entry.path(), sub);
      walk.key.resize(prefix);
    } else if (!type_ec && entry.is_regular_file(type_ec)) {
      append_lower(walk.key, name);
      walk.keys.add(walk.key, walk.mod);
      walk.key.resize(prefix);
    }
  }
  walk.on_walk.pop_back();
}

}  // namespace

ProviderMap::ProviderMap() = default;
ProviderMap::~ProviderMap() = default;

std::string_view ProviderMap::keep(std::string_view key) {
  if (key.size() > kBlockSize) {
    blocks_.insert(blocks_.begin(), std::make_unique<char[]>(key.size()));
    std::memcpy(blocks_.front().get(), key.data(), key.size());
    return {blocks_.front().get(), key.size()};
  }
  if (blocks_.empty() || block_size_ - block_used_ < key.size()) {
    blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    block_used_ = 0;
    block_size_ = kBlockSize;
  }
  char* at = blocks_.back().get() + block_used_;
  std::memcpy(at, key.data(), key.size());
  block_used_ += key.size();
  return {at, key.size()};
}

void ProviderMap::add(std::string_view key, uint32_t mod) {
  const std::string_view kept = keep(key);
  auto [it, inserted] = keys_.try_emplace(kept, Providers{mod, kNone});
  if (inserted) return;
  // The key was known: give the copy back when it is still the last thing in its block.
  if (!blocks_.empty() && kept.data() + kept.size() == blocks_.back().get() + block_used_) block_used_ -= kept.size();
  Providers& p = it->second;
  if (p.more == kNone) {
    if (p.first == mod) return;
    p.more = static_cast<uint32_t>(more_.size());
    more_.push_back({mod});
    return;
  }
  auto& more = more_[p.more];
  if (more.back() != mod) more.push_back(mod);
}

std::vector<uint32_t> ProviderMap::providers(std::string_view key) const {
  auto it = keys_.find(key);
  if (it == keys_.end()) return {};
  std::vector<uint32_t> out{it->second.first};
  if (it->second.more != kNone) out.insert(out.end(), more_[it->second.more].begin(), more_[it->second.more].end());
  return out;
}

std::vector<std::pair<std::string_view, std::vector<uint32_t>>> ProviderMap::shared() const {
  std::vector<std::pair<std::string_view, std::vector<uint32_t>>> out;
  for (const auto& [key, p] : keys_) {
    if (p.more == kNone) continue;
    std::vector<uint32_t> all{p.first};
    all.insert(all.end(), more_[p.more].begin(), more_[p.more].end());
    out.emplace_back(key, std::move(all));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

void collect_layer_files(const fs::path& root, ProviderMap& keys, uint32_t mod) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  if (ec) canonical = root;
  LayerWalk walk{keys, mod, {}, {}, {}};
  walk_folder(walk, root, canonical);
}

void add_conflict_keys(ProviderMap& keys, uint32_t mod, const std::vector<fs::path>& layers,
                       const std::vector<ModulePatch>& records) {
  for (const fs::path& layer : layers)
    if (is_dir(layer)) collect_layer_files(layer, keys, mod);
  for (const ModulePatch& record : records) keys.add("exefs/" + record.module, mod);
}

ResolvedConflicts resolve_conflicts(const ProviderMap& keys, const std::vector<std::string>& folders, size_t keep) {
  ResolvedConflicts out;
  out.per_mod.resize(folders.size());
  auto note = [&](uint32_t mod, std::string_view key, const char* role, uint32_t peer) {
    auto& lines = out.per_mod[mod];
    if (lines.size() < keep) lines.push_back({std::string(key), role, folders[peer]});
  };
  for (const auto& [key, providers] : keys.shared()) {
    FileConflict conflict{std::string(key), folders[providers.front()], {}};
    for (size_t i = 1; i < providers.size(); ++i) {
      note(providers.front(), key, "wins", providers[i]);
      note(providers[i], key, "loses", providers.front());
      conflict.losers.push_back(folders[providers[i]]);
    }
    out.conflicts.push_back(std::move(conflict));
  }
  return out;
}

}  // namespace tavo::mods
