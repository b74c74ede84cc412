#include "mods/conflicts.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {
namespace {

constexpr size_t kBlockSize = 1 << 20;
// Must equal the default of Slot::key and Key::more, by which empty slots and single providers are
// recognised.
constexpr uint32_t kNone = UINT32_MAX;

// Cut to 32 bits, so different keys may share a hash; ProviderMap::find settles that by comparing
// the text.
uint32_t key_hash(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>{}(key)); }

void append_lower(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

// The last component of a listed entry's path as text. Where paths are byte strings the name
// is read in place; it is copied only when it is not valid UTF-8.
template <class Path>
std::string_view entry_name(const Path& full, std::string& scratch) {
  // The view returned points into `full` or into `scratch`, so it lasts only until either one
  // changes.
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

enum class EntryKind : uint8_t { skipped, file, folder };

// One entry of a folder as the walk takes it. A folder's `at` is where to list it, not the path
// its keys name.
struct EntryView {
  std::string_view name;
  EntryKind kind = EntryKind::skipped;
  platform::FileId id;
  const fs::path* at = nullptr;
};

// The same, kept: in a web of links the same few folders are listed under many paths, and the
// system would resolve the links again for each of them.
struct KeptEntry {
  std::string name;
  EntryKind kind = EntryKind::skipped;
  platform::FileId id;
  fs::path at;
};

struct LayerWalk {
  ProviderMap& keys;
  uint32_t mod;
  ListingOrder order;
  uint64_t& budget;
  std::vector<platform::FileId> above;  // the folders from the root to the one being walked
  std::string key;                      // the current folder's key prefix, "" or ending in '/'
  std::string scratch;
  LayerCuts cuts;
  // Folders listed once, and the entries of those listed twice: a folder costs the system at
  // most two listings, however many paths lead to it.
  std::unordered_set<platform::FileId, FileIdHash> listed;
  std::unordered_map<platform::FileId, std::vector<KeptEntry>, FileIdHash> kept;
};

// The file keys of one folder, entered together.
struct FolderKeys {
  // The keys lie back to back and `ends` holds where each one stops: "a/x" and "a/yy" give ends 3
  // and 7. Views are made only in enter, because the text may move while it grows.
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

// Each entry of a folder, in the order the system lists them or the reverse, while `visit` says
// to go on.
template <class Visit>
void for_each_entry(const fs::path& folder, ListingOrder order, Visit&& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  if (order == ListingOrder::as_listed) {
    for (const fs::directory_iterator end; it != end; it.increment(ec))
      if (!visit(*it)) return;
    return;
  }
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) entries.push_back(*it);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
    if (!visit(*entry)) return;
}

// The path to list a sub-folder by: for a link, the path it leads to, which the system resolves
// at the cost of that path alone. The path through the links above would cost every link on the
// way down again, for each entry: in a web of links, as much as the depth.
fs::path short_path(const fs::directory_entry& entry) {
  std::error_code ec;
  fs::path target = fs::read_symlink(entry.path(), ec);
  if (ec || target.empty()) return entry.path();
  return target.is_absolute() ? target : entry.path().parent_path() / target;
}

// Each entry of the folder `id` read from the system, handed to `visit` while it says to go on;
// kept for the next paths to it when `keep` is set and the listing is whole. A file's type comes
// with the listing, so only links and folders cost a query.
template <class Visit>
void list_folder(LayerWalk& walk, const fs::path& folder, const platform::FileId& id, bool keep, Visit&& visit) {
  std::vector<KeptEntry> kept;
  fs::path at;
  bool whole = true;
  for_each_entry(folder, walk.order, [&](const fs::directory_entry& entry) {
    EntryView view;
    view.name = entry_name(entry.path(), walk.scratch);
    if (!view.name.empty() && view.name.front() != '.') {
      std::error_code ec;
      bool folder_entry = false, file_entry = false;
      if (entry.is_symlink(ec)) {
        at = short_path(entry);
        const fs::file_status status = fs::status(at, ec);
        folder_entry = fs::is_directory(status);
        file_entry = !ec && fs::is_regular_file(status);
      } else if (entry.is_directory(ec)) {
        at = entry.path();
        folder_entry = true;
      } else {
        file_entry = !ec && entry.is_regular_file(ec);
      }
      if (folder_entry) {
        auto id = platform::file_id(at);
        if (id) {
          view.kind = EntryKind::folder;
          view.id = *id;
          view.at = &at;
        }
      } else if (file_entry) {
        view.kind = EntryKind::file;
      }
    }
    if (keep) kept.push_back({std::string(view.name), view.kind, view.id, view.at ? *view.at : fs::path()});
    if (visit(view)) return true;
    whole = false;
    return false;
  });
  if (keep && whole) walk.kept.emplace(id, std::move(kept));
}

// Walks a folder's files and, under every path, its sub-folders, links followed, but none that is
// already on the path to it (the last of `walk.above` is the folder itself).
void walk_folder(LayerWalk& walk, const fs::path& folder, size_t depth) {
  const size_t prefix = walk.key.size();
  FolderKeys files;
  auto visit = [&](const EntryView& entry) {
    if (walk.budget == 0) {
      walk.cuts.over_budget = true;
      return false;
    }
    --walk.budget;
    if (entry.kind == EntryKind::file) {
      files.add(walk.key, entry.name);
    } else if (entry.kind == EntryKind::folder) {
      if (depth >= kLayerDepthLimit) {
        walk.cuts.too_deep = true;
        return true;
      }
      if (std::find(walk.above.begin(), walk.above.end(), entry.id) != walk.above.end()) return true;
      append_lower(walk.key, entry.name);
      walk.key.push_back('/');
      walk.above.push_back(entry.id);
      walk_folder(walk, *entry.at, depth + 1);
      walk.above.pop_back();
      walk.key.resize(prefix);
    }
    return true;
  };
  const platform::FileId id = walk.above.back();
  if (auto kept = walk.kept.find(id); kept != walk.kept.end()) {
    for (const KeptEntry& entry : kept->second)
      if (!visit(EntryView{entry.name, entry.kind, entry.id, &entry.at})) break;
  } else {
    list_folder(walk, folder, id, !walk.listed.insert(id).second, visit);
  }
  files.enter(walk.keys, walk.mod);
}

}  // namespace

ProviderMap::ProviderMap() = default;
ProviderMap::~ProviderMap() = default;

std::string_view ProviderMap::keep(std::string_view key) {
  if (key.size() > kBlockSize) {
    // An oversized key gets its own block at the front, so that the back stays the block being
    // filled. If it is the first key, `block_size_` is still 0 and the next key opens a regular
    // block.
    blocks_.insert(blocks_.begin(), std::make_unique<char[]>(key.size()));
    std::memcpy(blocks_.front().get(), key.data(), key.size());
    return {blocks_.front().get(), key.size()};
  }
  if (blocks_.empty() || block_size_ - block_used_ < key.size()) {
    blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    block_used_ = 0;
    block_size_ = kBlockSize;
  }
  // Blocks are never resized or freed while the map lives, so the views in `keys_` stay good even
  // when `blocks_` reallocates.
  char* at = blocks_.back().get() + block_used_;
  std::memcpy(at, key.data(), key.size());
  block_used_ += key.size();
  return {at, key.size()};
}

// Linear probing: the mask needs a power-of-two size, and the loop ends only because at least half
// the slots are empty. It must not be called on an empty table.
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
  // Re-placing needs only the stored hash: the keys are already distinct, so no text is read, and
  // their indices do not change.
  for (const Slot& slot : old) {
    if (slot.key == kNone) continue;
    size_t at = slot.hash & mask;
    while (slots_[at].key != kNone) at = (at + 1) & mask;
    slots_[at] = slot;
  }
  keys_.reserve(slots_.size() / 2);
}

void ProviderMap::add(std::string_view key, uint32_t mod) { add_all({key}, mod); }

// Grows first as if each key were new, so the table stays put between the prefetch and the
// inserts. With 500 keys held and 20 coming, 520 * 2 exceeds 1024 and the table doubles to 2048.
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
    // Comparing with the latest provider is enough as long as mods come one after the other;
    // entering 0, 1, 0 would list mod 0 twice.
    if (k.first == mod) return;
    k.more = static_cast<uint32_t>(extra_.size());
    extra_.push_back({mod});
    return;
  }
  auto& more = extra_[k.more];
  if (more.back() != mod) more.push_back(mod);
}

std::vector<uint32_t> ProviderMap::providers(std::string_view key) const {
  // find would probe a table without slots.
  if (slots_.empty()) return {};
  const Slot& slot = slots_[find(key, key_hash(key))];
  if (slot.key == kNone) return {};
  const Key& k = keys_[slot.key];
  std::vector<uint32_t> out{k.first};
  if (k.more != kNone) out.insert(out.end(), extra_[k.more].begin(), extra_[k.more].end());
  return out;
}

// The views point into the map's arena and must not outlive it.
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

LayerCuts collect_layer_files(const fs::path& root, ProviderMap& keys, uint32_t mod, uint64_t& budget,
                              ListingOrder order) {
  LayerWalk walk{keys, mod, order, budget, {}, {}, {}, {}, {}, {}};
  auto id = platform::file_id(root);
  if (!id) return walk.cuts;
  walk.above.push_back(*id);
  walk_folder(walk, root, 0);
  return walk.cuts;
}

LayerCuts add_conflict_keys(ProviderMap& keys, uint32_t mod, const std::vector<fs::path>& layers,
                            const std::vector<ModulePatch>& records) {
  LayerCuts cuts;
  uint64_t budget = kLayerEntryBudget;
  for (const fs::path& layer : layers)
    if (is_folder(layer)) cuts |= collect_layer_files(layer, keys, mod, budget);
  for (const ModulePatch& record : records) keys.add("exefs/" + record.module, mod);
  return cuts;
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
