#pragma once
// CPUID with the OS-support check (XGETBV): the same instructions on every x86 system, so
// both implementations share it.
#include "platform/platform.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tavo::platform {

inline CpuFeatures read_x86_features() {
  CpuFeatures out;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return out;
  const bool osxsave = (c & (1u << 27)) != 0;
  bool ymm_saved = false;
  if (osxsave) {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymm_saved = (lo & 0x6) == 0x6;  // the OS saves XMM and YMM state
  }
  out.avx = ymm_saved && (c & (1u << 28)) != 0;
  out.fma = out.avx && (c & (1u << 12)) != 0;
  out.ssse3 = (c & (1u << 9)) != 0;
  out.sse41 = (c & (1u << 19)) != 0;
  out.sse42 = (c & (1u << 20)) != 0;
  out.popcnt = (c & (1u << 23)) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) out.avx2 = out.avx && (b & (1u << 5)) != 0;
  // The brand text: leaves 0x80000002 to 0x80000004, when the processor has them.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a > 0x80000003u) {
    for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
      __get_cpuid(leaf, &a, &b, &c, &d);
      for (unsigned reg : {a, b, c, d})
        for (int byte = 0; byte < 4; ++byte)
          out.brand.push_back(static_cast<char>((reg >> (8 * byte)) & 0xFF));
    }
  }
#endif
  return out;
}

}  // namespace tavo::platform
