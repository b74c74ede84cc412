#pragma once
// Setting a file's or a folder's last write time in a test. The C++ library of the Windows build
// sets times only in whole seconds and cannot set a folder's at all, so there the system is
// asked directly.
#include <chrono>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavo::testing {

inline bool set_write_time(const std::filesystem::path& path, std::chrono::sys_seconds time) {
#ifdef _WIN32
  HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // 100-nanosecond units since 1601-01-01.
  const unsigned long long ticks = (static_cast<unsigned long long>(time.time_since_epoch().count()) + 11644473600ull) * 10000000ull;
  FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const bool set = ::SetFileTime(h, nullptr, nullptr, &written);
  ::CloseHandle(h);
  return set;
#else
  std::error_code ec;
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time), ec);
  return !ec;
#endif
}

}  // namespace tavo::testing
