#include "mods/conflicts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "main/utf8_text.hpp"

#include "mods/mod_state_files.hpp"
#include "mods/rebuild_check.hpp"
#include "mods_fixture.hpp"
#include "platform/platform.hpp"

namespace tavo::mods::testing {
namespace {

using Names = std::vector<std::string>;

// Each file holds its mod's folder name as content. The lines helper flattens a conflict to "path
// role peer", so that order and wording are compared in one step.
struct Conflicts : ModsFixture {
  void layer_file(std::string_view folder, std::string_view rel) const {
    write_text(mod(folder) / "romfs" / std::string(rel), std::string(folder));
  }
  static Names lines(const ModEntry& e) {
    Names out;
    for (const auto& c : e.conflicts) out.push_back(c.path + " " + c.role + " " + c.peer);
    return out;
  }
};

TEST_F(Conflicts, KeysIgnoreCaseAndTheEarlierModWins) {
  layer_file("A", "Common/A.BIN");
  layer_file("B", "common/a.bin");
  ModsList l = list();
  EXPECT_EQ(lines(entry(l, "A")), Names{"common/a.bin wins B"});
  EXPECT_EQ(lines(entry(l, "B")), Names{"common/a.bin loses A"});
  ASSERT_EQ(l.conflicts.size(), 1u);
  EXPECT_EQ(l.conflicts[0].path, "common/a.bin");
}

// A loser names only the winner: B and C both lose to A but have no line about each other, while A
// gets one line for each of them. The disabled D takes no part.
TEST_F(Conflicts, ThreeProvidersAndADisabledMod) {
  for (const char* m : {"A", "B", "C", "D"}) layer_file(m, "x.bin");
  write_text(play() / "drav.ini", "[mods]\ndisabled = D\n");
  ModsList l = list();
  ASSERT_EQ(l.conflicts.size(), 1u);
  EXPECT_EQ(l.conflicts[0].winner, "A");
  EXPECT_EQ(l.conflicts[0].losers, (Names{"B", "C"}));
  EXPECT_EQ(lines(entry(l, "A")), (Names{"x.bin wins B", "x.bin wins C"}));
  EXPECT_EQ(lines(entry(l, "B")), Names{"x.bin loses A"});
  EXPECT_EQ(lines(entry(l, "C")), Names{"x.bin loses A"});
  EXPECT_TRUE(entry(l, "D").conflicts.empty());
  EXPECT_FALSE(entry(l, "D").enabled);
}

TEST_F(Conflicts, HiddenNamesAndAModsOwnLayersNeverConflict) {
  layer_file("A", ".git/config");
  layer_file("A", ".DS_Store");
  layer_file("B", ".git/config");
  layer_file("B", ".DS_Store");
  // A second layer of B through an option, holding a file of its root layer again.
  write_text(mod("B") / "mod.json", R"({"options":{"hd":{"default":true,"path":"hd"}}})");
  // The option is on by default, so this folder is an active layer and x.bin is provided twice by
  // B. Providers are counted per mod, so that is no conflict.
  write_text(mod("B") / "hd" / "x.bin", "hd");
  layer_file("B", "x.bin");
  ModsList l = list();
  EXPECT_TRUE(l.conflicts.empty());
}

// The limit holds for the lines of each mod, not for the list's own records, which stay at 70. The
// two-digit names sort as the numbers do, so the kept lines are f00 to f63. The JSON count reports
// the kept lines too.
TEST_F(Conflicts, EachModKeepsItsFirstSixtyFourLines) {
  char name[16];
  for (int i = 0; i < 70; ++i) {
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    layer_file("A", name);
    layer_file("B", name);
  }
  ModsList l = list();
  EXPECT_EQ(l.conflicts.size(), 70u);
  ASSERT_EQ(entry(l, "A").conflicts.size(), 64u);
  EXPECT_EQ(entry(l, "A").conflicts.back().path, "f63.bin");
  Json a = to_json(l)["mods"][0];
  EXPECT_EQ(a["conflict_count"], 64);
  EXPECT_EQ(a["conflicts"].size(), 64u);
}

// Code patches conflict on the module as a whole, under the key "exefs/main". A has an IPS and a
// pchtxt for it, which count as two patches but as one provider.
TEST_F(Conflicts, ModuleKeysNameEachProviderOnce) {
  write_main();
  const std::string id40(kMainId.substr(0, 40));
  const std::string ips = std::string("PATCH") + '\0' + '\0' + '\x10' + '\0' + '\x01' + 'x' + "EOF";
  write_text(mod("A") / "exefs" / (id40 + ".ips"), ips);
  write_text(mod("A") / "exefs" / "p.pchtxt", "@nsobid-" + id40 + "\n@enabled\n0 1\n");
  write_text(mod("B") / "exefs" / (id40 + ".ips"), ips);
  ModsList l = list();
  ASSERT_EQ(l.conflicts.size(), 1u);
  EXPECT_EQ(l.conflicts[0].path, "exefs/main");
  EXPECT_EQ(l.conflicts[0].winner, "A");
  EXPECT_EQ(l.conflicts[0].losers, Names{"B"});
  EXPECT_EQ(entry(l, "A").caps.code_patches, 2u);
}

// B's patch is a link, named for sdk, to A's patch for main: the game applies it to sdk, so B
// does not conflict with A on main, and sdk needs a rebuild, from the first list on.
TEST_F(Conflicts, APatchLinkedUnderAnotherModulesNameGoesToThatModule) {
  write_main();
  write_text(exe / "exefs" / "sdk", module_header(kSdkId));
  const std::string ips = std::string("PATCH") + '\0' + '\0' + '\x10' + '\0' + '\x01' + 'x' + "EOF";
  const fs::path a = mod("A") / "exefs" / (std::string(kMainId.substr(0, 40)) + ".ips");
  write_text(a, ips);
  fs::create_directories(mod("B") / "exefs");
  TAVO_LINK_OR_SKIP(a, mod("B") / "exefs" / (std::string(kSdkId.substr(0, 40)) + ".ips"));
  // A cache that trusts what it keeps, so that B's list meets the answer A's list kept.
  PatchCache cache([] { return platform::precise_now() + std::chrono::hours(1); });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ModsList l = build_mods_list(context(), &cache);
    EXPECT_TRUE(l.conflicts.empty());
    EXPECT_EQ(l.rebuild_modules, (Names{"main", "sdk"}));
    EXPECT_TRUE(entry(l, "B").pending_rebuild);
  }
}

TEST(LayerWalk, ALinkBackUpIsNotEntered) {
  TempDir dir;
  const fs::path root = dir / "romfs";
  write_text(root / "Data" / "a.bin", "a");
  TAVO_LINK_OR_SKIP(root, root / "Data" / "up");
  TAVO_LINK_OR_SKIP(root / "Data", root / "Data" / "self");
  write_text(dir / "other" / "b.bin", "b");
  TAVO_LINK_OR_SKIP(dir / "other", root / "Other");
  TAVO_LINK_OR_SKIP(root, dir / "other" / "back");
  for (ListingOrder order : {ListingOrder::as_listed, ListingOrder::reversed}) {
    ProviderMap keys;
    uint64_t budget = kLayerEntryBudget;
    const LayerCuts cuts = collect_layer_files(root, keys, 0, budget, order);
    EXPECT_FALSE(cuts.too_deep || cuts.over_budget);
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.providers("data/a.bin"), std::vector<uint32_t>{0});
    EXPECT_EQ(keys.providers("other/b.bin"), std::vector<uint32_t>{0});
  }
}

// Pairs of a real folder holding x.bin and a link to it, named and made in both orders, so
// that the system lists the link first for some of them whatever its own order (and the
// reversed walk takes the other order for each).
const std::pair<const char*, const char*> kLinkPairs[] = {
    {"b", "a"}, {"c", "d"}, {"f", "e"}, {"g", "h"}, {"Link1", "real1"}, {"real2", "Link2"}, {"zz", "aa"}, {"aa2", "zz2"}};

// Makes the pairs under `root`: the i-th link made before its folder when i is odd.
bool make_link_pairs(const fs::path& root) {
  int i = 0;
  for (const auto& [link, real] : kLinkPairs) {
    const bool link_first = i++ % 2 == 1;
    if (link_first && !tavo::testing::make_symlink(root / real, root / link)) {
      // A link to a folder not there yet is a file link on some systems: make the folder first.
      fs::create_directories(root / real);
      if (!tavo::testing::make_symlink(root / real, root / link)) return false;
    }
    write_text(root / real / "x.bin", real);
    if (!link_first && !tavo::testing::make_symlink(root / real, root / link)) return false;
  }
  return true;
}

// The game opens a file under every path that reaches it, so each is a key: the folder's own
// and the link's, whichever the system lists first.
TEST(LayerWalk, AFolderAndALinkToItAreBothKeyedInEitherOrder) {
  TempDir dir;
  const fs::path root = dir / "romfs";
  fs::create_directories(root);
  if (!make_link_pairs(root)) GTEST_SKIP() << tavo::testing::kNoLinks;
  for (ListingOrder order : {ListingOrder::as_listed, ListingOrder::reversed}) {
    SCOPED_TRACE(order == ListingOrder::as_listed ? "as listed" : "reversed");
    ProviderMap keys;
    uint64_t budget = kLayerEntryBudget;
    const LayerCuts cuts = collect_layer_files(root, keys, 0, budget, order);
    EXPECT_FALSE(cuts.too_deep || cuts.over_budget);
    EXPECT_EQ(keys.size(), 2 * std::size(kLinkPairs));
    for (const auto& [link, real] : kLinkPairs) {
      EXPECT_EQ(keys.providers(ascii_lower(real) + "/x.bin"), std::vector<uint32_t>{0}) << real;
      EXPECT_EQ(keys.providers(ascii_lower(link) + "/x.bin"), std::vector<uint32_t>{0}) << link;
    }
  }
}

TEST_F(Conflicts, AFileUnderALinksPathConflictsAsUnderItsOwn) {
  fs::create_directories(mod("A") / "romfs");
  if (!make_link_pairs(mod("A") / "romfs")) GTEST_SKIP() << tavo::testing::kNoLinks;
  for (const auto& [link, real] : kLinkPairs) {
    layer_file("B", std::string(real) + "/x.bin");
    layer_file("C", std::string(link) + "/x.bin");
  }
  ModsList l = list();
  EXPECT_EQ(l.conflicts.size(), 2 * std::size(kLinkPairs));
  EXPECT_EQ(entry(l, "B").conflicts.size(), std::size(kLinkPairs));
  EXPECT_EQ(entry(l, "C").conflicts.size(), std::size(kLinkPairs));
}

// Two links to one folder outside the layer, and a folder reached through a link inside a
// linked folder: each path is keyed, for either listing order.
TEST(LayerWalk, EveryLinkToAFolderIsKeyed) {
  TempDir dir;
  const fs::path root = dir / "romfs";
  write_text(dir / "outside" / "o.bin", "o");
  write_text(dir / "x" / "x.bin", "x");
  write_text(dir / "y" / "y.bin", "y");
  fs::create_directories(root);
  TAVO_LINK_OR_SKIP(dir / "outside", root / "z");
  TAVO_LINK_OR_SKIP(dir / "outside", root / "c");
  TAVO_LINK_OR_SKIP(dir / "x", root / "m");
  TAVO_LINK_OR_SKIP(dir / "y", dir / "x" / "a");
  TAVO_LINK_OR_SKIP(dir / "y", root / "n");
  for (ListingOrder order : {ListingOrder::as_listed, ListingOrder::reversed}) {
    ProviderMap keys;
    uint64_t budget = kLayerEntryBudget;
    collect_layer_files(root, keys, 0, budget, order);
    EXPECT_EQ(keys.size(), 5u);
    for (const char* key : {"c/o.bin", "z/o.bin", "m/x.bin", "m/a/y.bin", "n/y.bin"})
      EXPECT_EQ(keys.providers(key), std::vector<uint32_t>{0}) << key;
  }
}

// Random trees of folders, files and links (to folders above, beside, below, outside and to
// themselves), against every path the game can open in them, found here by canonical paths:
// the keys must be those paths, whatever order the system lists entries in.
TEST(LayerWalk, RandomTreesOfLinksAreKeyedUnderEveryPath) {
  TempDir dir;
  if (!tavo::testing::can_make_symlinks(dir.path())) GTEST_SKIP() << tavo::testing::kNoLinks;
  // Every file path below `folder` that does not pass through a folder already on the path.
  std::function<void(const fs::path&, const std::string&, std::vector<fs::path>&, std::set<std::string>&)> paths =
      [&](const fs::path& folder, const std::string& prefix, std::vector<fs::path>& above, std::set<std::string>& out) {
        for (const auto& entry : fs::directory_iterator(folder)) {
          const std::string name = entry.path().filename().string();
          if (fs::is_directory(entry.path())) {
            const fs::path real = fs::canonical(entry.path());
            if (std::find(above.begin(), above.end(), real) != above.end()) continue;
            above.push_back(real);
            paths(entry.path(), prefix + name + "/", above, out);
            above.pop_back();
          } else if (fs::is_regular_file(entry.path())) {
            out.insert(ascii_lower(prefix + name));
          }
        }
      };
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const fs::path top = dir / std::to_string(seed);
    const fs::path root = top / "romfs";
    std::vector<fs::path> folders{root, top / "outside"};
    for (int i = 0; i < 6; ++i) {
      const fs::path parent = folders[random() % folders.size()];
      folders.push_back(parent / ("d" + std::to_string(i)));
    }
    for (const fs::path& folder : folders) {
      fs::create_directories(folder);
      write_text(folder / ("f" + std::to_string(random() % 3) + ".bin"), "f");
    }
    for (int i = 0; i < 5; ++i) {
      const fs::path from = folders[random() % folders.size()];
      const fs::path to = folders[random() % folders.size()];
      ASSERT_TRUE(tavo::testing::make_symlink(to, from / ("L" + std::to_string(i))));
    }
    std::set<std::string> want;
    std::vector<fs::path> above{fs::canonical(root)};
    paths(root, "", above, want);
    for (ListingOrder order : {ListingOrder::as_listed, ListingOrder::reversed}) {
      ProviderMap keys;
      uint64_t budget = kLayerEntryBudget;
      EXPECT_FALSE(collect_layer_files(root, keys, 0, budget, order).over_budget);
      EXPECT_EQ(keys.size(), want.size());
      for (const std::string& key : want) EXPECT_EQ(keys.providers(key), std::vector<uint32_t>{0}) << key;
    }
  }
}

// Each entry the walk visits takes one from the budget, under every path: a tree of exactly as
// many entries as the budget is walked whole, one entry more is cut and says so.
TEST(LayerWalk, TheBudgetBoundsAWebOfLinks) {
  TempDir dir;
  const fs::path web = dir / "web";
  // Five levels, each holding a file and two links to the next: 2^level paths to each level.
  constexpr int kLevels = 5;
  for (int i = 0; i < kLevels; ++i) write_text(web / std::to_string(i) / ("f" + std::to_string(i) + ".bin"), "w");
  for (int i = 0; i + 1 < kLevels; ++i) {
    TAVO_LINK_OR_SKIP(web / std::to_string(i + 1), web / std::to_string(i) / "a");
    TAVO_LINK_OR_SKIP(web / std::to_string(i + 1), web / std::to_string(i) / "b");
  }
  // Entries under every path: level i is reached 2^i times and lists 3 entries (1 at the last).
  uint64_t entries = 0, files = 0;
  for (int i = 0; i < kLevels; ++i) {
    entries += (uint64_t{1} << i) * (i + 1 < kLevels ? 3 : 1);
    files += uint64_t{1} << i;
  }
  for (ListingOrder order : {ListingOrder::as_listed, ListingOrder::reversed}) {
    ProviderMap keys;
    uint64_t budget = entries;
    LayerCuts cuts = collect_layer_files(web / "0", keys, 0, budget, order);
    EXPECT_FALSE(cuts.over_budget);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(keys.size(), files);
    EXPECT_EQ(keys.providers("a/b/a/f3.bin"), std::vector<uint32_t>{0});

    ProviderMap fewer;
    budget = entries - 1;
    cuts = collect_layer_files(web / "0", fewer, 0, budget, order);
    EXPECT_TRUE(cuts.over_budget);
    EXPECT_LT(fewer.size(), files);
  }
}

// Repeated adds of one index collapse, so "a" ends as 0, 2, 5. Only keys with two or more
// providers are shared, in key order, which leaves out "b". The long key is 3145728 bytes and must
// be found again on its second add.
TEST(ProviderMapTest, ProvidersInOrderEachOnce) {
  ProviderMap keys;
  keys.add("b", 0);
  keys.add("a", 0);
  keys.add("a", 0);
  keys.add("a", 2);
  keys.add("a", 2);
  keys.add("a", 5);
  keys.add(std::string(3 << 20, 'k'), 1);  // longer than an arena block
  keys.add(std::string(3 << 20, 'k'), 2);
  EXPECT_EQ(keys.providers("a"), (std::vector<uint32_t>{0, 2, 5}));
  EXPECT_EQ(keys.providers("b"), std::vector<uint32_t>{0});
  auto shared = keys.shared();
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].first, "a");
  EXPECT_EQ(shared[1].second, (std::vector<uint32_t>{1, 2}));
}

}  // namespace
}  // namespace tavo::mods::testing
