// System facts on POSIX: environment, free space, processors, time.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/platform.hpp"
#include "platform/x86_features.hpp"

namespace tavo::platform {

// Answers questions about the running system with single calls to the C library, POSIX or the C++
// clock, keeping no state between calls.
std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<uint64_t> free_bytes(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return fail(error_text(errno));
  // Blocks open to unprivileged users times the fragment size, both widened to 64 bits before
  // multiplying.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

unsigned logical_processors() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, so callers get at least 1.
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

CpuFeatures cpu_features() { return read_x86_features(); }

std::chrono::system_clock::time_point precise_now() { return std::chrono::system_clock::now(); }

}  // namespace tavo::platform
