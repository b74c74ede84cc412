// Backup throughput of a save folder: many small save files and a few large ones, copied the
// way backup_saves copies them.
//
//   ./build/dev/bench/saves_bench   (a release build gives the real figures)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "play/save_copy.hpp"

namespace {

namespace fs = std::filesystem;

struct SaveTree {
  fs::path root;
  uint64_t bytes = 0;
};

void write_file(const fs::path& file, size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::string block(64 << 10, 's');
  for (size_t left = size; left > 0;) {
    const size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// 400 files of 64 KiB in 20 user folders, and four of 32 MiB.
const SaveTree& save_tree() {
  static const SaveTree tree = [] {
    SaveTree t;
    t.root = fs::temp_directory_path() / "tavo-saves-bench" / "save";
    fs::remove_all(t.root.parent_path());
    for (int user = 0; user < 20; ++user)
      for (int slot = 0; slot < 20; ++slot) {
        write_file(t.root / "account" / ("user" + std::to_string(user)) / ("slot" + std::to_string(slot) + ".sav"),
                   64 << 10);
        t.bytes += 64 << 10;
      }
    for (int i = 0; i < 4; ++i) {
      write_file(t.root / "account" / "user0" / ("world" + std::to_string(i) + ".sav"), 32 << 20);
      t.bytes += 32 << 20;
    }
    return t;
  }();
  return tree;
}

void BM_CopySaveTree(benchmark::State& state) {
  const SaveTree& tree = save_tree();
  const fs::path target = tree.root.parent_path() / "backup";
  for (auto _ : state) {
    auto copied = tavo::copy_save_tree(tree.root, target);
    if (!copied) state.SkipWithError(copied.error().c_str());
    state.PauseTiming();
    (void)tavo::remove_save_tree(target, tavo::Links::remove);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes));
}
BENCHMARK(BM_CopySaveTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
