// Parsing the runtime's ini files: a usual drav.ini, and files of 12.5, 25 and 50 MB of one
// line or of many, read as read_settings reads them (parse, then every value). The time per
// byte stays the same from one size to the next: the parse is linear.
//
//   ./build/ci/bench/ini_bench
#include <benchmark/benchmark.h>

#include <string>

#include "ini/ini.hpp"

namespace {

// A drav.ini as the launcher writes it, with a user's comments.
std::string usual() {
  std::string text = "; my settings\r\n[zq4]\r\nfps = 60 ; smooth\r\nvsync = on\r\n\r\n[gfx]\r\n";
  for (int i = 0; i < 40; ++i) text += "key" + std::to_string(i) + " = value " + std::to_string(i) + "\r\n";
  return text;
}

// `bytes` of one key line whose value holds spaces and comment-like runs.
std::string one_line(size_t bytes) {
  std::string text = "[zq4]\nvalue = ";
  const std::string piece = "abc def\t\xC2\xA0 #x;y ";
  while (text.size() < bytes) text += piece;
  return text;
}

// `bytes` of short key lines under a section every hundred lines.
std::string many_lines(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    if (i % 100 == 0) text += "[section" + std::to_string(i / 100) + "]\n";
    text += "key" + std::to_string(i % 100) + " = " + std::to_string(i) + " ; note\n";
  }
  return text;
}

void read_like_read_settings(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    tavo::IniDocument doc = tavo::ini_parse(text);
    benchmark::DoNotOptimize(tavo::ini_flatten(doc));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_UsualFile(benchmark::State& state) { read_like_read_settings(state, usual()); }
BENCHMARK(BM_UsualFile);

void BM_OneLine(benchmark::State& state) {
  read_like_read_settings(state, one_line(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_OneLine)->Arg(12'500'000)->Arg(25'000'000)->Arg(50'000'000)->Unit(benchmark::kMillisecond);

void BM_ManyLines(benchmark::State& state) {
  read_like_read_settings(state, many_lines(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_ManyLines)->Arg(12'500'000)->Arg(25'000'000)->Arg(50'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
