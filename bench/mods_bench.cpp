// list_mods against a plain recursive listing of the same mods folder in the same run:
//   - ListModsAgainstListing: 500 mods of 2,000 files each (1,000,000 files in their layers).
//     Ten paths are in every mod, so the conflict check has work; the files are empty, since the
//     list never reads layer files.
//   - HostileModsAgainstListing: 50 such mods beside a mod whose romfs is a link into a chain of
//     24 folders, each holding two links to the next (walked path by path, 2^23 walks of the
//     last one), and a mod with a plain folder 1,900 levels deep.
//
//   ./build/ci/bench/mods_bench
//
// The trees are made once in <temp>/tavo-mods-bench and <temp>/tavo-mods-bench-hostile and
// kept for later runs (remove a folder to make it again). The counters are the median times of
// list_mods and of the listing, their ratio, and the run ends with the process's peak resident
// memory (Linux).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_commands.hpp"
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_peak_memory();
  return 0;
}
