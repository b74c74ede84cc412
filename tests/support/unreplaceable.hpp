#pragma once
// A file that a rename cannot replace but that can still be read: on Windows one held open
// without delete sharing, as the running game holds its files (a read-only attribute is not
// enough under Wine); on Linux an immutable one, which needs root and a file system that keeps
// the flag. Put back as it was when the scope ends.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {

class Unreplaceable {
 public:
  // Makes `file` (which exists) unreplaceable once a probe beside it shows that this system
  // refuses to replace such a file; otherwise `why_not` says why it could not be done.
  explicit Unreplaceable(std::filesystem::path file) : file_(std::move(file)) {
    const std::filesystem::path probe = file_.string() + ".probe";
    const std::filesystem::path source = file_.string() + ".probe-source";
    write_text(probe, "probe");
    write_text(source, "source");
    if (!set(probe, true)) {
      why_not_ = "this system cannot make a file unreplaceable here (Linux: immutable needs root and ext4 or "
                 "the like)";
    } else {
      const bool replaced = static_cast<bool>(platform::replace_file(source, probe));
      set(probe, false);
      if (replaced) why_not_ = "this system replaces a file it marks unreplaceable";
    }
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    std::filesystem::remove(source, ec);
    if (!why_not_ && !set(file_, true)) why_not_ = "the file could not be marked";
    made_ = !why_not_;
  }
  ~Unreplaceable() {
    if (made_) set(file_, false);
  }
  Unreplaceable(const Unreplaceable&) = delete;
  Unreplaceable& operator=(const Unreplaceable&) = delete;

  const std::optional<std::string>& why_not() const { return why_not_; }

 private:
#ifdef _WIN32
  // One handle per marked file, without FILE_SHARE_DELETE: a rename over it is refused.
  bool set(const std::filesystem::path& file, bool on) {
    HANDLE& held = file == file_ ? held_ : probe_;
    if (!on) {
      if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
      return true;
    }
    held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return held != INVALID_HANDLE_VALUE;
  }
  HANDLE held_ = INVALID_HANDLE_VALUE;
  HANDLE probe_ = INVALID_HANDLE_VALUE;
#else
  static bool set(const std::filesystem::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
#endif

  std::filesystem::path file_;
  std::optional<std::string> why_not_;
  bool made_ = false;
};

}  // namespace tavo::testing
