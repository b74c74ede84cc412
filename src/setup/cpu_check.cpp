/*
 * Decides whether the processor can run the game code and which build, "fma" or "compat", suits
 * it. cpu_features_from reduces the raw probe to the features that matter, and a forced list can
 * only take some away. build_flavour picks the build and setup_refusal words the refusal. Both
 * rest on the same condition, so a processor is refused exactly when detection finds no flavour; a
 * change to one needs the same change in the other.
 */
#include "setup/cpu_check.hpp"

#include <vector>

#include "main/format.hpp"
#include "main/utf8_text.hpp"

namespace tavo::setup {
namespace {

std::string_view trim_white_and_nul(std::string_view text) {
  // Repeats until a round changes nothing, since removing NULs can bare white space and the other
  // way round: " \0 X" needs two rounds to become "X" and a third to notice it.
  for (;;) {
    std::string_view before = text;
    text = trim_white(text);
    while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    if (text == before) return text;
  }
}

}  // namespace

CpuFeatures cpu_features_from(const platform::CpuFeatures& raw, const std::optional<std::string>& force_missing) {
  CpuFeatures cpu;
  cpu.brand = std::string(trim_white_and_nul(utf8_lossy(raw.brand)));
  cpu.fma = raw.fma;
  cpu.avx = raw.avx;
  // Not taken from the probe: it counts as present unless the forced list names it.
  cpu.cx16 = true;
  cpu.sse42 = raw.ssse3 && raw.sse41 && raw.sse42;
  cpu.popcnt = raw.popcnt;
  if (!force_missing || !valid_utf8(*force_missing)) return cpu;
  std::string_view list = *force_missing;
  while (true) {
    size_t comma = list.find(',');
    std::string token = ascii_lower(trim_white(list.substr(0, comma)));
    if (token == "fma") {
      cpu.fma = false;
    } else if (token == "avx") {
      // FMA instructions depend on AVX, so losing AVX takes FMA along; the reverse does not hold.
      cpu.avx = false;
      cpu.fma = false;
    } else if (token == "cx16") {
      cpu.cx16 = false;
    } else if (token == "sse42" || token == "sse4.2") {
      cpu.sse42 = false;
    } else if (token == "popcnt") {
      cpu.popcnt = false;
    }
    // Leaves only after the last token is handled. Empty tokens, as in "fma,,avx", match no name
    // and change nothing.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return cpu;
}

std::optional<std::string> forced_flavour(const std::optional<std::string>& forced) {
  if (!forced || !valid_utf8(*forced)) return std::nullopt;
  // " FMA " is accepted as "fma"; any other word counts as not forced and leaves the choice to
  // detection.
  std::string choice = ascii_lower(trim_white(*forced));
  if (choice == "fma" || choice == "compat") return choice;
  return std::nullopt;
}

std::optional<std::string> build_flavour(const CpuFeatures& cpu, const std::optional<std::string>& forced) {
  // A forced choice wins even over missing features. Otherwise "fma" is tried first, and it does
  // not ask for POPCNT.
  if (auto choice = forced_flavour(forced)) return choice;
  if (cpu.fma && cpu.avx && cpu.sse42 && cpu.cx16) return "fma";
  if (cpu.sse42 && cpu.popcnt && cpu.cx16) return "compat";
  return std::nullopt;
}

std::optional<std::string> setup_refusal(const CpuFeatures& cpu) {
  // POPCNT may be missing when AVX and FMA are both there. Past this line at least one of the
  // three names below is missing, so the list in the message is never empty.
  if (cpu.sse42 && cpu.cx16 && (cpu.popcnt || (cpu.avx && cpu.fma))) return std::nullopt;
  std::vector<std::string_view> missing;
  if (!cpu.sse42) missing.push_back("SSE4.2");
  if (!cpu.popcnt) missing.push_back("POPCNT");
  if (!cpu.cx16) missing.push_back("CMPXCHG16B");
  std::string list;
  for (auto name : missing) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  std::string subject = cpu.brand.empty() ? "This PC's processor" : fill("This PC's processor ({})", {cpu.brand});
  return fill(
      "{} does not support {}, which the lifted game code needs. The build needs a processor with "
      "CMPXCHG16B, SSE4.2 and POPCNT: an Intel Core i3 / i5 / i7 (2008) or newer, or an AMD FX (2011) / "
      "Ryzen or newer. Older processors (Core 2, AMD Phenom and Athlon II) cannot run it, so Set up is "
      "not started.",
      {subject, list});
}

CpuFeatures probe_cpu() {
  return cpu_features_from(platform::cpu_features(), platform::get_env("PYLK_CPU_FORCE_MISSING"));
}

std::optional<std::string> cpu_build_flavour() {
  // A forced flavour needs no probe.
  if (auto choice = forced_flavour(platform::get_env("PYLK_BUILD_CPU"))) return choice;
  return build_flavour(probe_cpu(), std::nullopt);
}

// Ignores a forced flavour: PYLK_BUILD_CPU does not lift the refusal.
std::optional<std::string> check_cpu_for_setup() { return setup_refusal(probe_cpu()); }

}  // namespace tavo::setup
