// Unpack throughput of generated .nup packages from 64 MiB to over 1 GiB of output, the peak
// memory of the unpack (which should not grow with the package), and for comparison the zstd
// command-line tool decompressing the same compressed entries.
//
//   ./build/dev/bench/nup_bench   (a release build gives the real figures)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <map>
#include <random>
#include <string>

#include "nup/nup_writer.hpp"
#include "nup/unpacker.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavo::nup;
using testing::Store;

// Text-like runs mixed with noise: compresses about three to one, like game data.
void fill(char* data, size_t size, uint64_t offset) {
  // The noise is seeded from the offset at which the call begins, so a call with the same offset
  // and size makes the same bytes again. Offset 8192, for example, gives the seed 3.
  std::minstd_rand rng(static_cast<uint32_t>(offset / 4096 + 1));
  static const char kWords[] = "texture mesh shader sound level actor script bone anim ";
  for (size_t i = 0; i < size; ++i) {
    // Word text follows the position in the whole file, so it runs on unbroken from one call to
    // the next.
    uint64_t at = offset + i;
    // In each 512 bytes the first 384 are words and the last 128 are noise. The size less one
    // leaves out the terminating null of the literal.
    data[i] = at % 512 < 384 ? kWords[at % (sizeof kWords - 1)] : static_cast<char>(rng());
  }
}

// Linux only: the resident-set peak of this process, after a reset.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The kernel gives VmHWM in kB, so dividing by 1024 makes MiB; stod stops at the unit after the
// number. The result is 0 when the file or the line is not there.
double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

struct Package {
  fs::path path;
  // Bytes of content that one unpack writes out, from which the throughput is worked out.
  uint64_t unpacked = 0;
};

// One package per size: half its bytes in large zstd files, a quarter in large stored files,
// a quarter in 64 KiB files.
const Package& package(uint64_t mib) {
  // The library can call a benchmark function several times for one size, so each package is built
  // once and kept. A std::map never moves its entries, so references given out earlier stay valid
  // when another size is added.
  static std::map<uint64_t, Package> made;
  auto found = made.find(mib);
  if (found != made.end()) return found->second;
  Package p;
  p.path = fs::temp_directory_path() / ("tavo-nup-bench-" + std::to_string(mib) + ".nup");
  testing::NupWriter w(p.path);
  w.package_id({static_cast<uint8_t>(mib)});
  uint32_t root = w.folder("base");
  uint32_t exefs = w.nested(root, "exefs");
  uint32_t romfs = w.nested(root, "romfs");
  const uint64_t large = 16ull << 20, small = 64ull << 10;
  const uint64_t bytes = mib << 20;
  // The number runs on through all three loops, which keeps the file names distinct. At 64 MiB
  // there are two packed files and one plain one, so the small files begin at f3.
  int n = 0;
  for (uint64_t at = 0; at < bytes / 2; at += large, ++n)
    w.generated(romfs, "packed" + std::to_string(n) + ".bin", large, Store::zstd, fill);
  for (uint64_t at = 0; at < bytes / 4; at += large, ++n)
    w.generated(romfs, "plain" + std::to_string(n) + ".bin", large, Store::stored, fill);
  uint32_t many = w.nested(romfs, "many");
  // Odd numbers are compressed and even ones stored, so the small files are split between both
  // methods.
  for (uint64_t at = 0; at < bytes / 4; at += small, ++n)
    w.generated(many, "f" + std::to_string(n), small, n % 2 ? Store::zstd : Store::stored, fill);
  w.generated(exefs, "main", 1 << 20, Store::zstd, fill);
  w.content(Kind::base, 0x0100000000000000, 0, root, exefs, romfs);
  w.finish();
  // The loops add up to exactly `bytes` only if a quarter of it is a whole number of 16 MiB files,
  // so sizes must be multiples of 64 MiB. The extra 1 MiB is the file "main".
  p.unpacked = bytes + (1 << 20);
  return made.emplace(mib, p).first->second;
}

// The package is built before the loop, outside the measured time. Clearing the old output and
// reading the peak happen with the timer paused, so only unpack_nup is timed.
void BM_Unpack(benchmark::State& state) {
  const Package& p = package(static_cast<uint64_t>(state.range(0)));
  const fs::path dest = fs::temp_directory_path() / "tavo-nup-bench-out";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    // Without the reset the peak would still hold the building of the package or a larger earlier
    // run. It falls to what the process holds now, not to zero.
    reset_peak_memory();
    state.ResumeTiming();
    auto result = unpack_nup(p.path, dest, {});
    if (!result) state.SkipWithError(result.error().c_str());
    state.PauseTiming();
    // The largest peak of all iterations is reported.
    peak = std::max(peak, peak_memory_mib());
    state.ResumeTiming();
  }
  // Throughput counts unpacked bytes, not the size of the package.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.unpacked));
  state.counters["package_MiB"] = static_cast<double>(fs::file_size(p.path)) / (1 << 20);
  state.counters["peak_rss_MiB"] = peak;
  fs::remove_all(dest);
}
// Wall time is used, so that waiting for the disk and work on other threads count too.
BENCHMARK(BM_Unpack)->Arg(64)->Arg(256)->Arg(512)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

// The package's zstd entries, copied out as one file of concatenated frames (a valid .zst).
// Returns their unpacked size.
uint64_t extract_zstd_entries(const fs::path& package, const fs::path& out) {
  // Reads the header, then the table of contents it points to, then copies the data of each zstd
  // entry in table order. A header or table that does not parse gives 0, which the caller reports
  // as an error.
  std::ifstream in(package, std::ios::binary);
  std::vector<uint8_t> header(kHeaderSize);
  in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  auto parsed = parse_nup_header(header, fs::file_size(package));
  if (!parsed) return 0;
  std::vector<uint8_t> toc_bytes(parsed->toc_size);
  in.seekg(static_cast<std::streamoff>(parsed->toc_offset));
  in.read(reinterpret_cast<char*>(toc_bytes.data()), static_cast<std::streamsize>(toc_bytes.size()));
  auto toc = parse_nup_toc(std::move(toc_bytes));
  if (!toc) return 0;
  std::ofstream frames(out, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1 << 20);
  uint64_t unpacked = 0;
  for (const auto& file : toc->files) {
    if (file.method != static_cast<uint8_t>(Method::zstd)) continue;
    in.seekg(static_cast<std::streamoff>(file.data_offset));
    // Copies in pieces of at most 1 MiB, so memory use does not depend on the size of the entry.
    for (uint64_t left = file.stored_size; left > 0;) {
      auto chunk = static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size()));
      in.read(buffer.data(), chunk);
      frames.write(buffer.data(), chunk);
      left -= static_cast<uint64_t>(chunk);
    }
    unpacked += file.size;
  }
  return unpacked;
}

// The tool's work happens in a child process, which this process's CPU time would miss, so each
// run is timed by hand with a steady clock. That time includes starting the shell and the tool.
void BM_ZstdToolSameEntries(benchmark::State& state) {
  const Package& p = package(static_cast<uint64_t>(state.range(0)));
  const fs::path frames = fs::temp_directory_path() / "tavo-nup-bench-entries.zst";
  const fs::path out = fs::temp_directory_path() / "tavo-nup-bench-entries.out";
  const uint64_t unpacked = extract_zstd_entries(p.path, frames);
  if (unpacked == 0) {
    state.SkipWithError("could not read the package's entries");
    return;
  }
  // The -f lets every iteration after the first overwrite the output of the one before.
  const std::string command = "zstd -d -q -f -o '" + out.string() + "' '" + frames.string() + "'";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("zstd -d failed (is the zstd tool installed?)");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unpacked));
  // With an error code, a file that cannot be removed does not throw out of the benchmark.
  std::error_code ec;
  fs::remove(frames, ec);
  fs::remove(out, ec);
}
BENCHMARK(BM_ZstdToolSameEntries)->Arg(512)->Arg(1280)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both benchmarks share the packages, so they are removed only after all runs. The sizes must
  // match those given to BM_Unpack; one that a filter left out has no file, which remove does not
  // treat as an error.
  for (uint64_t mib : {64, 256, 512, 1280}) {
    std::error_code ec;
    fs::remove(fs::temp_directory_path() / ("tavo-nup-bench-" + std::to_string(mib) + ".nup"), ec);
  }
  return 0;
}
