// list_mods against a plain recursive listing of the same mods folder in the same run:
//   - ListModsAgainstListing: 500 mods of 2,000 files each (1,000,000 files in their layers).
//     Ten paths are in every mod, so the conflict check has work; the files are empty, since the
//     list never reads layer files.
//   - HostileModsAgainstListing: 50 such mods beside a mod whose romfs is a link into a chain of
//     24 folders, each holding 100 files and two links to the next (2^24 - 1 paths to its
//     folders, walked path by path up to the budget of entries of one mod), and a mod with a
//     plain folder 1,900 levels deep.
//   - HugePatch: 50 such mods with 100 small IPS patches each (5,000 patch files, more than the
//     cache once held), beside a mod with two IPS32 patches of 4 GiB (sparse files of some 477
//     million run records each), one named for the game's main module and one for no module.
//     list_mods with the commands' patch cache: the first list (which checks and hashes every
//     patch), the lists after it, and the same lists, each with a cache of its own, of the same
//     mods folder without the two large patches.
//
//   ./build/ci/bench/mods_bench
//
// The trees are made once in <temp>/tavo-mods-bench, <temp>/tavo-mods-bench-hostile,
// <temp>/tavo-mods-bench-patches and <temp>/tavo-mods-bench-patches-without, and kept for later
// runs (remove a folder to make it again). A patch made within two seconds of a list is read
// again by the next one (its stamp may not yet tell an edit apart), so on the run that makes the
// trees the first round of HugePatch reads the large patches again. The counters are the median
// times of list_mods and of the listing, their ratio, and the run ends with the process's peak
// resident memory (Linux).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_commands.hpp"
#include "mods/mod_files.hpp"
#include "mods/patch_cache.hpp"
#include "setup/game_files_plan.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kMods = 500;
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;  // 2,000 a mod
constexpr int kShared = 10;           // of them, in every mod

void touch(const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::trunc); }

// A release package whose play folder holds the mods, made once by `fill` at `root`.
template <class Fill>
fs::path made(const fs::path& root, Fill fill) {
  if (fs::exists(root / "complete")) return root;
  fs::remove_all(root);
  fs::create_directories(root / "tools" / "python");
  touch(root / "tools" / "python" / "python.exe");
  fill(root / "mods");
  touch(root / "complete");
  return root;
}

void plain_mods(const fs::path& mods, int count) {
  char name[64];
  for (int m = 0; m < count; ++m) {
    std::snprintf(name, sizeof name, "mod%03d", m);
    const fs::path mod = mods / name;
    fs::create_directories(mod);
    std::ofstream(mod / "mod.json") << R"({"name":"Mod )" << m << R"(","version":"1.0"})";
    for (int f = 0; f < kFolders; ++f) {
      std::snprintf(name, sizeof name, "Set%02d", f);
      const fs::path folder = mod / "romfs" / "Data" / name;
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        if (f == 0 && i < kShared)
          std::snprintf(name, sizeof name, "shared%02d.bin", i);
        else
          std::snprintf(name, sizeof name, "m%03d_file%03d.bin", m, i);
        touch(folder / name);
      }
    }
  }
}

const fs::path& install() {
  static const fs::path root =
      made(fs::temp_directory_path() / "tavo-mods-bench", [](const fs::path& mods) { plain_mods(mods, kMods); });
  return root;
}

constexpr int kWebLevels = 24;
constexpr int kDeepLevels = 1900;

const fs::path& hostile_install() {
  static const fs::path root = made(fs::temp_directory_path() / "tavo-mods-bench-hostile", [](const fs::path& mods) {
    plain_mods(mods, kMods / 10);
    const fs::path web = mods / ".web";  // not a mod itself: only the link into it is walked
    for (int level = 0; level < kWebLevels; ++level) {
      const fs::path folder = web / std::to_string(level);
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) touch(folder / ("w" + std::to_string(i) + ".bin"));
      if (level + 1 < kWebLevels)
        for (const char* link : {"a", "b"}) fs::create_directory_symlink(web / std::to_string(level + 1), folder / link);
    }
    fs::create_directories(mods / "Web");
    fs::create_directory_symlink(web / "0", mods / "Web" / "romfs");
    fs::path deep = mods / "Deep" / "romfs";
    for (int level = 0; level < kDeepLevels; ++level) {
      deep /= "d";
      fs::create_directories(deep);
      touch(deep / "f");
    }
  });
  return root;
}

constexpr char kMainId[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The release package's exefs/main: a module header that names kMainId.
void write_main_module(const fs::path& file) {
  std::string header(96, '\0');
  header.replace(0, 4, "NSO0");
  for (int i = 0; i < 32; ++i) header[0x40 + i] = static_cast<char>(std::stoi(std::string(kMainId + 2 * i, 2), nullptr, 16));
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << header;
}

// An IPS32 patch of about 4 GiB, within the format's limit: the header, then nine zero bytes
// at a time (a run record each), then the end mark. Only its two ends are written; the rest is a
// hole where the file system has them.
void write_huge_patch(const fs::path& file) {
  const uint64_t records = ((uint64_t{1} << 32) - 9) / 9;
  const uint64_t size = 5 + 9 * records + 4;
  static_assert(((uint64_t{1} << 32) - 9) / 9 * 9 + 9 <= tavo::mods::kIps32FileLimit);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "IPS32";
  fs::resize_file(file, size);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(size - 4));
  out << "EEOF";
}

constexpr int kPatchesPerMod = 100;

// Small valid IPS patches in each plain mod: one named for the main module, the others for no
// module.
void small_patches(const fs::path& mods) {
  const std::string ips = std::string("PATCH") + '\0' + '\0' + '\x10' + '\0' + '\x01' + 'x' + "EOF";
  char name[64];
  for (int m = 0; m < kMods / 10; ++m) {
    std::snprintf(name, sizeof name, "mod%03d", m);
    const fs::path exefs = mods / name / "exefs";
    fs::create_directories(exefs);
    std::ofstream(exefs / (std::string(kMainId).substr(0, 40) + ".ips"), std::ios::binary) << ips;
    for (int p = 1; p < kPatchesPerMod; ++p) {
      std::snprintf(name, sizeof name, "fedcba98%08x.ips", m * kPatchesPerMod + p);
      std::ofstream(exefs / name, std::ios::binary) << ips;
    }
  }
}

void patch_mods(const fs::path& mods) {
  plain_mods(mods, kMods / 10);
  small_patches(mods);
  write_main_module(mods.parent_path() / "exefs" / "main");
}

const fs::path& patch_install() {
  static const fs::path root = made(fs::temp_directory_path() / "tavo-mods-bench-patches", [](const fs::path& mods) {
    patch_mods(mods);
    write_huge_patch(mods / "Huge" / "exefs" / (std::string(kMainId).substr(0, 40) + ".ips"));
    write_huge_patch(mods / "Huge" / "exefs" / "fedcba9876543210.ips");
  });
  return root;
}

const fs::path& patch_install_without() {
  static const fs::path root = made(fs::temp_directory_path() / "tavo-mods-bench-patches-without", [](const fs::path& mods) {
    patch_mods(mods);
    fs::create_directories(mods / "Huge" / "exefs");
  });
  return root;
}

tavo::PlaySite bench_site(const fs::path& root) {
  return tavo::PlaySite{tavo::Site::at(tavo::Install::at(root), root / "settings" / "launcher.json"),
                        [](const tavo::Config& c, const tavo::Install& i) { return tavo::plan_game_files(c, i); }};
}

size_t recursive_listing(const fs::path& mods) {
  size_t files = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) ++files;
  return files;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Each round times list_mods, then the plain listing of the same mods folder, so that both see
// the same machine; the medians and their ratio are the figures. The benchmark's own time is
// that of list_mods.
void list_against_listing(benchmark::State& state, const fs::path& root) {
  const tavo::PlaySite site = bench_site(root);
  tavo::PlayState play;
  const fs::path mods = root / "mods";
  std::vector<double> list_times, listing_times;
  size_t conflicts = 0, files = 0;
  (void)recursive_listing(mods);  // the same warm cache for both
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto list = tavo::mods::list_mods(site, play);
    const double list_time = seconds_since(start);
    if (!list) {
      state.SkipWithError(list.error().c_str());
      break;
    }
    conflicts = list->conflicts.size();
    start = std::chrono::steady_clock::now();
    files = recursive_listing(mods);
    listing_times.push_back(seconds_since(start));
    list_times.push_back(list_time);
    state.SetIterationTime(list_time);
  }
  const double list_ms = median(list_times) * 1000, listing_ms = median(listing_times) * 1000;
  state.counters["list_ms"] = list_ms;
  state.counters["listing_ms"] = listing_ms;
  state.counters["ratio"] = listing_ms > 0 ? list_ms / listing_ms : 0;
  state.counters["files"] = static_cast<double>(files);
  state.counters["conflicts"] = static_cast<double>(conflicts);
}

void BM_ListModsAgainstListing(benchmark::State& state) { list_against_listing(state, install()); }
BENCHMARK(BM_ListModsAgainstListing)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

void BM_HostileModsAgainstListing(benchmark::State& state) { list_against_listing(state, hostile_install()); }
BENCHMARK(BM_HostileModsAgainstListing)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

// The first list checks and hashes every patch; the lists after it take the answers from the
// cache, and cost what the same lists cost of the same mods folder without the two large patches.
// The benchmark's own time is that of the later lists.
void BM_HugePatch(benchmark::State& state) {
  struct Side {
    tavo::PlaySite site;
    tavo::mods::PatchCache cache;
    tavo::mods::ModCaps huge;  // of the mod with the large patches
    uint64_t matched = 0;      // code patches of all mods
  };
  Side with{bench_site(patch_install()), {}, {}, 0}, without{bench_site(patch_install_without()), {}, {}, 0};
  tavo::PlayState play;
  (void)recursive_listing(patch_install() / "mods");
  (void)recursive_listing(patch_install_without() / "mods");
  auto timed_list = [&](Side& side) {
    const auto start = std::chrono::steady_clock::now();
    auto list = tavo::mods::list_mods(side.site, play, &side.cache);
    const double took = seconds_since(start);
    if (!list) {
      state.SkipWithError(list.error().c_str());
      return took;
    }
    side.matched = 0;
    for (const auto& mod : list->mods) {
      side.matched += mod.caps.code_patches;
      if (mod.folder == "Huge") side.huge = mod.caps;
    }
    return took;
  };
  const double first = timed_list(with);
  (void)timed_list(without);
  std::vector<double> with_times, without_times;
  for (auto _ : state) {
    const double with_time = timed_list(with);
    without_times.push_back(timed_list(without));
    with_times.push_back(with_time);
    state.SetIterationTime(with_time);
  }
  const double with_ms = median(with_times) * 1000, without_ms = median(without_times) * 1000;
  state.counters["first_ms"] = first * 1000;
  state.counters["with_ms"] = with_ms;
  state.counters["without_ms"] = without_ms;
  state.counters["ratio"] = without_ms > 0 ? with_ms / without_ms : 0;
  state.counters["cached"] = static_cast<double>(with.cache.size());
  // The large patches as listed: one that matches main and one that matches no module.
  state.counters["huge_matched"] = static_cast<double>(with.huge.code_patches);
  state.counters["huge_unmatched"] = static_cast<double>(with.huge.unmatched_patches);
  state.counters["matched_with"] = static_cast<double>(with.matched);
  state.counters["matched_without"] = static_cast<double>(without.matched);
}
BENCHMARK(BM_HugePatch)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

void print_peak_memory() {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) std::printf("peak resident memory: %s\n", line.substr(6).c_str());
#endif
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  install();
  hostile_install();
  patch_install();
  patch_install_without();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_peak_memory();
  return 0;
}
