// POSIX side of the file lock: flock on a descriptor of its own, opened for reading only (flock
// needs no more). The lock belongs to that open file, so a second open in the same process is
// refused too, and it ends with the process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace tavo::platform {

void FileLock::release() {
  if (handle_ == kInvalid) return;
  ::close(static_cast<int>(std::exchange(handle_, kInvalid)));
}

Result<FileLock> FileLock::try_take(const fs::path& file, LockMode mode) { return lock(file, mode, false); }
Result<FileLock> FileLock::take(const fs::path& file, LockMode mode) { return lock(file, mode, true); }

Result<FileLock> FileLock::lock(const fs::path& file, LockMode mode, bool wait) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    struct stat there {};
    if (::lstat(file.c_str(), &there) == 0) return FileLock();  // there, but not ours to open
    return fail(error_text(error));
  }
  FileLock owner(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(error_text(errno));
  if (!S_ISREG(st.st_mode)) return FileLock();
  const int operation = (mode == LockMode::exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (::flock(fd, operation) == 0) return owner;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return FileLock();
    return fail(error_text(errno));
  }
}

}  // namespace tavo::platform
