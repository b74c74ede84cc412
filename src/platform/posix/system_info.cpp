// System facts on POSIX: environment, free space, processors, time.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/platform.hpp"

namespace tavo::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<uint64_t> free_bytes(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return fail(error_text(errno));
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

unsigned logical_processors() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

CpuFeatures cpu_features() {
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
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a > 0x80000003u) {
    for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
      __get_cpuid(leaf, &a, &b, &c, &d);
      for (unsigned reg : {a, b, c, d})
        for (int byte = 0; byte < 4; ++byte) out.brand.push_back(static_cast<char>((reg >> (8 * byte)) & 0xFF));
    }
  }
#endif
  return out;
}

std::chrono::system_clock::time_point precise_now() { return std::chrono::system_clock::now(); }

}  // namespace tavo::platform
