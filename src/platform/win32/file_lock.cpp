// Win32 side of the file lock: an exclusive byte-range lock on a handle of its own, which the
// system drops when the handle is closed or the process ends. Another handle, in this process or
// another, is refused the range meanwhile.
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace tavo::platform {

namespace {
constexpr int kStoppedOnSymlink = 681;  // ERROR_STOPPED_ON_SYMLINK, missing from mingw's headers
}

void FileLock::release() {
  if (handle_ == kInvalid) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kInvalid)));
}

Result<FileLock> FileLock::try_take(const fs::path& file) {
  // Not inheritable (no security attributes), so a started child never keeps the lock.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  FileLock lock(reinterpret_cast<intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return fail(error_text(last_error()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(error_text(kStoppedOnSymlink));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return fail(error_text(std::make_error_code(std::errc::is_a_directory)));
  OVERLAPPED at{};
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return lock;
  const int error = last_error();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return FileLock();
  return fail(error_text(error));
}

}  // namespace tavo::platform
