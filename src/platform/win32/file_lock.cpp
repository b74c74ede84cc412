// Win32 side of the file lock: a byte-range lock on a handle of its own, opened for reading only
// (LockFileEx needs no more), which the system drops when the handle is closed or the process
// ends. Another handle, in this process or another, is refused a conflicting lock meanwhile.
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace tavo::platform {

void FileLock::release() {
  if (handle_ == kInvalid) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kInvalid)));
}

Result<FileLock> FileLock::try_take(const fs::path& file, LockMode mode) { return lock(file, mode, false); }
Result<FileLock> FileLock::take(const fs::path& file, LockMode mode) { return lock(file, mode, true); }

Result<FileLock> FileLock::lock(const fs::path& file, LockMode mode, bool wait) {
  // Not inheritable (no security attributes), so a started child never keeps the lock.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = last_error();
    // There, but not ours to open (no access, a folder).
    if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return FileLock();
    return fail(error_text(error));
  }
  FileLock owner(reinterpret_cast<intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return fail(error_text(last_error()));
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return FileLock();
  DWORD flags = mode == LockMode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (!wait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  OVERLAPPED at{};
  if (::LockFileEx(h, flags, 0, 1, 0, &at)) return owner;
  const int error = last_error();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return FileLock();
  return fail(error_text(error));
}

}  // namespace tavo::platform
