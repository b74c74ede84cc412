#pragma once
// What two or more enabled mods both provide, a file of their layers or a patched game module,
// and who wins: the mod earlier in the load order.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mods/code_patches.hpp"

namespace tavo::mods {

namespace fs = std::filesystem;

struct ModConflict {
  std::string path;
  std::string role;  // "wins" or "loses"
  std::string peer;
};

struct FileConflict {
  std::string path;
  std::string winner;
  std::vector<std::string> losers;
};

// Conflict key -> the enabled mods that provide it, each once, in load order. Mods are entered
// one after the other in load order and named by their position in it. A list of a million
// files makes a million keys, so the table is flat: keys in one arena, slots of two numbers,
// and no allocation per key; memory grows with the number of keys and nothing else.
class ProviderMap {
 public:
  ProviderMap();
  ~ProviderMap();
  ProviderMap(const ProviderMap&) = delete;
  ProviderMap& operator=(const ProviderMap&) = delete;

  // Enters `mod` as a provider of `key`, unless it already is one.
  void add(std::string_view key, uint32_t mod);
  // The same for many keys at once: the table is read ahead for all of them, so a folder of
  // files does not wait on memory once per file.
  void add_all(const std::vector<std::string_view>& keys, uint32_t mod);
  // The providers of a key, in load order; empty for an unknown key.
  std::vector<uint32_t> providers(std::string_view key) const;
  size_t size() const { return keys_.size(); }

  // Every key with two or more providers, in byte order: (key, providers).
  std::vector<std::pair<std::string_view, std::vector<uint32_t>>> shared() const;

 private:
  struct Slot {
    uint32_t hash = 0;          // the low half of the key's hash: the slot is found again from it
    uint32_t key = UINT32_MAX;  // index into keys_; UINT32_MAX for an empty slot
  };
  struct Key {
    std::string_view text;
    uint32_t first;              // the first provider
    uint32_t more = UINT32_MAX;  // index into extra_ for the second provider on
  };
  // The slot that holds the key, or the empty slot where it would go.
  size_t find(std::string_view key, uint32_t hash) const;
  void insert(std::string_view key, uint32_t hash, uint32_t mod);
  void grow();
  std::string_view keep(std::string_view key);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0;
  size_t block_size_ = 0;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::vector<Key> keys_;
  std::vector<std::vector<uint32_t>> extra_;
  std::vector<uint32_t> hashes_;  // of the keys add_all is entering
};

// The deepest folder the layer walk enters, counted from the layer's root; no game's files lie
// anywhere near as deep.
inline constexpr size_t kLayerDepthLimit = 64;

// The most entries (files and folders, under every path) the walk of one mod's layers visits:
// a few links can make a web of more paths than any disk holds files, and the list must still
// answer within seconds.
inline constexpr uint64_t kLayerEntryBudget = 1'000'000;

// What the walk of a mod's layers left out.
struct LayerCuts {
  bool too_deep = false;     // folders deeper than kLayerDepthLimit
  bool over_budget = false;  // entries past the budget

  LayerCuts& operator|=(const LayerCuts& other) {
    too_deep = too_deep || other.too_deep;
    over_budget = over_budget || other.over_budget;
    return *this;
  }
};

// The order in which the layer walk takes each folder's entries: the system's, or its reverse
// (which shows that the keys do not depend on it).
enum class ListingOrder { as_listed, reversed };

// Enters `mod` as the provider of every file under the layer `root`, under every path that
// reaches it, links and junctions followed, as the game opens it: the path relative to the root
// with '/' separators, in ASCII lower case. Names beginning with '.' are left out, files and
// folders alike. A folder that is already on the path to the entry (a link back up) is not
// entered, so no path loops. Each entry visited takes one from `budget`; once it is spent, the
// rest is left out.
LayerCuts collect_layer_files(const fs::path& root, ProviderMap& keys, uint32_t mod, uint64_t& budget,
                              ListingOrder order = ListingOrder::as_listed);

// The mod's layer files, within one kLayerEntryBudget for all its layers, and "exefs/<module>"
// for each module its patches go to.
LayerCuts add_conflict_keys(ProviderMap& keys, uint32_t mod, const std::vector<fs::path>& layers,
                            const std::vector<ModulePatch>& records);

// A key that two or more mods provide, enabled or not: every provider, in load order.
struct SharedPath {
  std::string path;
  std::vector<std::string> mods;
};

struct ResolvedConflicts {
  std::vector<FileConflict> conflicts;            // every key two enabled mods share, in byte order
  std::vector<std::vector<ModConflict>> per_mod;  // by load order position, the first `keep` lines
  std::vector<SharedPath> shared;                 // every key two mods share, in byte order
};

// `folders` names the mods by their position in the load order, `enabled` tells which are on;
// only enabled providers conflict.
ResolvedConflicts resolve_conflicts(const ProviderMap& keys, const std::vector<std::string>& folders,
                                    const std::vector<bool>& enabled, size_t keep);

}  // namespace tavo::mods
