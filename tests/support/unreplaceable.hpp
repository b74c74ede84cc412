#pragma once
// A file that a rename cannot replace but that can still be read, as a file the running game
// holds open on Windows: immutable on Linux (which needs root and a file system that keeps the
// flag), read-only on Windows. Put back as it was when the scope ends.
#include <filesystem>
#include <optional>
#include <string>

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
                 "the like; Windows: read-only)";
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
  static bool set(const std::filesystem::path& file, bool on) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD wanted = on ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    return ::SetFileAttributesW(file.c_str(), wanted) != 0;
#else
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
#endif
  }

  std::filesystem::path file_;
  std::optional<std::string> why_not_;
  bool made_ = false;
};

}  // namespace tavo::testing
