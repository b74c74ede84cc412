#pragma once
// Which build of the game this processor gets ("fma" or "compat"), and whether it can run
// either. Every call probes again; two environment variables let a tester override both.
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace tavo::setup {

struct CpuFeatures {
  std::string brand;  // trimmed; empty when the processor reports none
  bool fma = false;
  bool avx = false;
  bool cx16 = false;   // not probed: every x86-64 processor the game can meet has it
  bool sse42 = false;  // SSSE3, SSE4.1 and SSE4.2 together
  bool popcnt = false;
};

// The processor's features, less those that PYLK_CPU_FORCE_MISSING names.
CpuFeatures probe_cpu();
// "fma", "compat", or none when the processor can run neither; PYLK_BUILD_CPU forces one.
std::optional<std::string> cpu_build_flavour();
// None when a build may start, else the refusal sentence. PYLK_BUILD_CPU has no say here.
std::optional<std::string> check_cpu_for_setup();

// The same decisions over given facts.
CpuFeatures cpu_features_from(const platform::CpuFeatures& raw, const std::optional<std::string>& force_missing);
// "fma" or "compat" when PYLK_BUILD_CPU's value names one (trimmed, any ASCII case).
std::optional<std::string> forced_flavour(const std::optional<std::string>& forced);
std::optional<std::string> build_flavour(const CpuFeatures& cpu, const std::optional<std::string>& forced);
std::optional<std::string> setup_refusal(const CpuFeatures& cpu);

}  // namespace tavo::setup
