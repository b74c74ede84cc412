// POSIX side of the file lock: flock on a descriptor of its own. The lock belongs to that open
// file, so a second open in the same process is refused too, and it ends with the process.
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

Result<FileLock> FileLock::try_take(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error_text(errno));
  FileLock lock(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return FileLock();
    return fail(error_text(errno));
  }
}

}  // namespace tavo::platform
