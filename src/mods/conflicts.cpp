#include "mods/conflicts.hpp"

#include <algorithm>
#include <cstring>
#include <queue>
#include <type_traits>
#include <unordered_set>

#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {
namespace {

constexpr size_t kBlockSize = 1 << 20;
constexpr uint32_t kNone = UINT32_MAX;

uint32_t key_hash(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>{}(key)); }

void append_lower(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

// The last component of a listed entry's path as text. Where paths are byte strings the name
// is read in place; it is copied only when it is not valid UTF-8.
template <class Path>
std::string_view entry_name(const Path& full, std::string& scratch) {
  if constexpr (std::is_same_v<typename Path::value_type, char>) {
    std::string_view native = full.native();
    const size_t slash = native.rfind(Path::preferred_separator);
    std::string_view name = slash == std::string_view::npos ? native : native.substr(slash + 1);
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || valid_utf8(name)) return name;
    scratch = utf8_lossy(name);
  } else {
    scratch = platform::path_text(full.filename());
  }
  return scratch;
}

struct FileIdHash {
  size_t operator()(const platform::FileId& id) const {
    return std::hash<uint64_t>{}(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
  }
};

// A folder entry that leads to a folder through a link or junction, left for after the real
// folders: its key, its path and the depth of the folder it leads to.
struct PendingLink {
  std::string key;
  fs::path path;
  size_t depth = 0;
};

// Pending links in byte order of their keys (then of their paths), the smallest first.
struct LaterLink {
  bool operator()(const PendingLink& a, const PendingLink& b) const {
    if (a.key != b.key) return a.key > b.key;
    return a.path.native() > b.path.native();
  }
};

struct LayerWalk {
  ProviderMap& keys;
  uint32_t mod;
  ListingOrder order;
  std::unordered_set<platform::FileId, FileIdHash> walked;  // every real folder entered so far
  std::priority_queue<PendingLink, std::vector<PendingLink>, LaterLink> links;
  std::string key;                                         // the current folder's key prefix, "" or ending in '/'
  std::string scratch;
  bool cut = false;
};

// The file keys of one folder, entered together.
struct FolderKeys {
  std::string text;
  std::vector<size_t> ends;

  void add(std::string_view prefix, std::string_view name) {
    text += prefix;
    append_lower(text, name);
    ends.push_back(text.size());
  }
  void enter(ProviderMap& keys, uint32_t mod) const {
    std::vector<std::string_view> views;
    views.reserve(ends.size());
    size_t start = 0;
    for (size_t end : ends) {
      views.emplace_back(text.data() + start, end - start);
      start = end;
    }
    keys.add_all(views, mod);
  }
};

// Each entry of a folder, in the order the system lists them or the reverse.
template <class Visit>
void for_each_entry(const fs::path& folder, ListingOrder order, Visit&& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  if (order == ListingOrder::as_listed) {
    for (const fs::directory_iterator end; it != end; it.increment(ec)) visit(*it);
    return;
  }
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) entries.push_back(*it);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) visit(*entry);
}

// Walks a folder's files and its real sub-folders, each real folder once; the folders its links
// lead to wait in `walk.links`, so that every real folder is keyed under its own path whatever
// order the system lists a link and its folder in.
void walk_folder(LayerWalk& walk, const fs::path& folder, size_t depth) {
  const size_t prefix = walk.key.size();
  FolderKeys files;
  for_each_entry(folder, walk.order, [&](const fs::directory_entry& entry) {
    const std::string_view name = entry_name(entry.path(), walk.scratch);
    if (name.empty() || name.front() == '.') return;
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) {
      if (depth >= kLayerDepthLimit) {
        walk.cut = true;
        return;
      }
      append_lower(walk.key, name);
      walk.key.push_back('/');
      if (platform::is_reparse_point(entry.path())) {
        walk.links.push({walk.key, entry.path(), depth + 1});
      } else if (auto id = platform::file_id(entry.path()); id && walk.walked.insert(*id).second) {
        walk_folder(walk, entry.path(), depth + 1);
      }
      walk.key.resize(prefix);
    } else if (!type_ec && entry.is_regular_file(type_ec)) {
      files.add(walk.key, name);
    }
  });
  files.enter(walk.keys, walk.mod);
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

size_t ProviderMap::find(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.key == kNone || (slot.hash == hash && keys_[slot.key].text == key)) return at;
  }
}

void ProviderMap::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key == kNone) continue;
    size_t at = slot.hash & mask;
    while (slots_[at].key != kNone) at = (at + 1) & mask;
    slots_[at] = slot;
  }
  keys_.reserve(slots_.size() / 2);
}

void ProviderMap::add(std::string_view key, uint32_t mod) { add_all({key}, mod); }

void ProviderMap::add_all(const std::vector<std::string_view>& keys, uint32_t mod) {
  while ((keys_.size() + keys.size()) * 2 > slots_.size()) grow();
  hashes_.resize(keys.size());
  const size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < keys.size(); ++i) {
    hashes_[i] = key_hash(keys[i]);
#if defined(__GNUC__)
    __builtin_prefetch(&slots_[hashes_[i] & mask]);
#endif
  }
  for (size_t i = 0; i < keys.size(); ++i) insert(keys[i], hashes_[i], mod);
}

void ProviderMap::insert(std::string_view key, uint32_t hash, uint32_t mod) {
  Slot& slot = slots_[find(key, hash)];
  if (slot.key == kNone) {
    slot = Slot{hash, static_cast<uint32_t>(keys_.size())};
    keys_.push_back(Key{keep(key), mod});
    return;
  }
  Key& k = keys_[slot.key];
  if (k.more == kNone) {
    if (k.first == mod) return;
    k.more = static_cast<uint32_t>(extra_.size());
    extra_.push_back({mod});
    return;
  }
  auto& more = extra_[k.more];
  if (more.back() != mod) more.push_back(mod);
}

std::vector<uint32_t> ProviderMap::providers(std::string_view key) const {
  if (slots_.empty()) return {};
  const Slot& slot = slots_[find(key, key_hash(key))];
  if (slot.key == kNone) return {};
  const Key& k = keys_[slot.key];
  std::vector<uint32_t> out{k.first};
  if (k.more != kNone) out.insert(out.end(), extra_[k.more].begin(), extra_[k.more].end());
  return out;
}

std::vector<std::pair<std::string_view, std::vector<uint32_t>>> ProviderMap::shared() const {
  std::vector<std::pair<std::string_view, std::vector<uint32_t>>> out;
  for (const Key& k : keys_) {
    if (k.more == kNone) continue;
    std::vector<uint32_t> all{k.first};
    all.insert(all.end(), extra_[k.more].begin(), extra_[k.more].end());
    out.emplace_back(k.text, std::move(all));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

bool collect_layer_files(const fs::path& root, ProviderMap& keys, uint32_t mod, ListingOrder order) {
  LayerWalk walk{keys, mod, order, {}, {}, {}, {}};
  if (auto id = platform::file_id(root)) walk.walked.insert(*id);
  walk_folder(walk, root, 0);
  // Then the folders reached only through links, in byte order of the links' keys: a link found
  // on the way has a longer key than the one it was found under, so the order holds throughout
  // and the folder a link leads to is keyed under the same path for every listing order.
  while (!walk.links.empty()) {
    PendingLink link = walk.links.top();
    walk.links.pop();
    auto id = platform::file_id(link.path);
    if (!id || !walk.walked.insert(*id).second) continue;
    walk.key = std::move(link.key);
    walk_folder(walk, link.path, link.depth);
  }
  return walk.cut;
}

bool add_conflict_keys(ProviderMap& keys, uint32_t mod, const std::vector<fs::path>& layers,
                       const std::vector<ModulePatch>& records) {
  bool cut = false;
  for (const fs::path& layer : layers)
    if (is_folder(layer)) cut = collect_layer_files(layer, keys, mod) || cut;
  for (const ModulePatch& record : records) keys.add("exefs/" + record.module, mod);
  return cut;
}

ResolvedConflicts resolve_conflicts(const ProviderMap& keys, const std::vector<std::string>& folders,
                                    const std::vector<bool>& enabled, size_t keep) {
  ResolvedConflicts out;
  out.per_mod.resize(folders.size());
  auto note = [&](uint32_t mod, std::string_view key, const char* role, uint32_t peer) {
    auto& lines = out.per_mod[mod];
    if (lines.size() < keep) lines.push_back({std::string(key), role, folders[peer]});
  };
  for (const auto& [key, providers] : keys.shared()) {
    SharedPath shared{std::string(key), {}};
    std::vector<uint32_t> on;
    for (uint32_t mod : providers) {
      shared.mods.push_back(folders[mod]);
      if (enabled[mod]) on.push_back(mod);
    }
    out.shared.push_back(std::move(shared));
    if (on.size() < 2) continue;
    FileConflict conflict{std::string(key), folders[on.front()], {}};
    for (size_t i = 1; i < on.size(); ++i) {
      note(on.front(), key, "wins", on[i]);
      note(on[i], key, "loses", on.front());
      conflict.losers.push_back(folders[on[i]]);
    }
    out.conflicts.push_back(std::move(conflict));
  }
  return out;
}

}  // namespace tavo::mods
