// list_mods on 500 mods of 2,000 files each (1,000,000 files in their layers), against a plain
// recursive listing of the same mods folder in the same run. Ten paths are in every mod, so the
// conflict check has work; the files are empty, since the list never reads layer files.
//
//   ./build/ci/bench/mods_bench
//
// The tree is made once in <temp>/tavo-mods-bench and kept for later runs (remove the folder
// to make it again). The counters are the median times of list_mods and of the listing, their
// ratio, and the run ends with the process's peak resident memory (Linux).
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

fs::path bench_root() { return fs::temp_directory_path() / "tavo-mods-bench"; }

void touch(const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::trunc); }

// A release package whose play folder holds the mods.
const fs::path& install() {
  static const fs::path root = [] {
    const fs::path root = bench_root();
    if (fs::exists(root / "complete")) return root;
    fs::remove_all(root);
    fs::create_directories(root / "tools" / "python");
    touch(root / "tools" / "python" / "python.exe");
    char name[64];
    for (int m = 0; m < kMods; ++m) {
      std::snprintf(name, sizeof name, "mod%03d", m);
      const fs::path mod = root / "mods" / name;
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
    touch(root / "complete");
    return root;
  }();
  return root;
}

tavo::PlaySite bench_site() {
  const fs::path root = install();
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
void BM_ListModsAgainstListing(benchmark::State& state) {
  const tavo::PlaySite site = bench_site();
  tavo::PlayState play;
  const fs::path mods = install() / "mods";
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
BENCHMARK(BM_ListModsAgainstListing)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_peak_memory();
  return 0;
}
