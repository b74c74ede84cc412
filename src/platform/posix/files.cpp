// POSIX side of the file helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "platform/platform.hpp"
#include "main/utf8_text.hpp"

namespace tavo::platform {

// Reads the target of the link /proc/self/exe; the error_code overload keeps a failure from
// throwing, so it ends as none.
std::optional<fs::path> executable_path() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

Result<fs::path> roaming_app_data() {
  // XDG_CONFIG_HOME counts only when it is set, non-empty and absolute. With the value "conf" and
  // HOME=/home/u the answer is /home/u/.config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
  return fail("cannot find the application-data folder: neither XDG_CONFIG_HOME nor HOME is set");
}

bool is_reparse_point(const fs::path& path) {
  // lstat looks at the entry itself; stat would follow a link and the S_ISLNK test could never
  // succeed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  if (!S_ISDIR(st.st_mode)) return false;
  // A mount point: the folder lies on another device than its parent.
  struct stat parent {};
  // Links have already returned, so ".." here is the folder's real parent. For "/" it is "/"
  // again, which gives equal devices and false.
  auto up = path / "..";
  if (::stat(up.c_str(), &parent) != 0) return false;
  return parent.st_dev != st.st_dev;
}

// A backslash is a file-name character here; turning it would name another file.
std::string display_path(const fs::path& path) { return path_text(path); }

std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  // Keep valid UTF-8, replace anything else with U+FFFD.
  size_t i = 0;
  while (i < raw.size()) {
    Utf8Step step = decode_utf8(raw, i);
    if (step.valid) {
      out.append(raw, i, step.length);
      i += step.length;
    } else {
      // Each undecodable byte becomes its own three-byte U+FFFD, and stepping by one lets decoding
      // resume at the next byte: "a", 0xFF, "b" turns from 3 bytes into 5.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (is_open()) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

OutFile::~OutFile() {
  if (is_open()) ::close(static_cast<int>(handle_));
}

Result<OutFile> OutFile::create_no_follow(const fs::path& path) {
  // O_NOFOLLOW covers only the last part of the path: a link there makes the open fail, while
  // links among the parent folders are still followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error_text(errno));
  return OutFile(fd);
}

Result<OutFile> OutFile::create_new(const fs::path& path) {
  // O_EXCL makes the open fail with EEXIST when anything has the name, even a dangling link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error_text(errno));
  return OutFile(fd);
}

Status OutFile::write_all(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked: if 4 of 10 go out, the next round sends the remaining
    // 6 from p + 4.
    ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status OutFile::sync() {
  for (;;) {
    if (::fsync(static_cast<int>(handle_)) == 0) return {};
    if (errno != EINTR) return fail(error_text(errno));
  }
}

Status OutFile::close() {
  if (!is_open()) return {};
  // The handle is given up before closing, so even after a failed close neither the destructor nor
  // a second call closes that number again, by then perhaps another file's.
  int fd = static_cast<int>(std::exchange(handle_, kInvalid));
  if (::close(fd) != 0) return fail(error_text(errno));
  return {};
}

Status sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(error_text(errno));
  int result = 0;
  while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  // Saved first because close may overwrite errno; the value is used only when fsync failed.
  const int error = errno;
  ::close(fd);
  if (result != 0) return fail(error_text(error));
  return {};
}

std::optional<fs::path> final_path(const fs::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it is copied into a path
  // and then released with free.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

Status replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(error_text(errno));
  return {};
}

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  // The generic category lets error_text add the number and access_denied match EACCES.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

}  // namespace tavo::platform

namespace tavo::platform {

InFile& InFile::operator=(InFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

InFile::~InFile() {
  if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
}

Result<InFile> InFile::open_regular(const fs::path& path) {
  // Without O_NONBLOCK, opening a pipe waits for a writer; a regular file ignores the flag.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(error_text(errno));
  // From here the owner closes the descriptor on every early return.
  InFile file(fd);
  struct stat st {};
  // Testing the open descriptor, not the path, means the answer holds for the very file that will
  // be read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return fail(error_text(errno));
  // Opening a folder read-only succeeds on POSIX, so it is refused here with the system's own
  // text.
  if (S_ISDIR(st.st_mode)) return fail(error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

Result<uint64_t> InFile::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(error_text(errno));
  return static_cast<uint64_t>(st.st_size);
}

Status InFile::seek(uint64_t offset) {
  // off_t is signed: a larger offset would turn negative in the cast below.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return fail(error_text(EINVAL));
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail(error_text(errno));
  return {};
}

Result<size_t> InFile::read(void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  // A single read may return less than asked before the end of the file, so the loop goes on until
  // the buffer is full or read gives 0. That is why callers can take a short count as the end. On
  // an error the count so far is dropped.
  while (got < size) {
    ssize_t n = ::read(static_cast<int>(handle_), p + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

namespace {

std::chrono::system_clock::time_point time_of(const timespec& at) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
}

}  // namespace

std::optional<FileStat> file_stat(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The fields are filled by position: st_mtim must stay before st_ctim to match written and
  // changed.
  return FileStat{{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                  static_cast<uint64_t>(st.st_size),
                  time_of(st.st_mtim),
                  time_of(st.st_ctim)};
}

// The limit counts bytes, not characters: 128 two-byte letters make 256 bytes and do not fit in
// 255.
bool file_name_fits(std::string_view name) { return name.size() <= NAME_MAX; }

}  // namespace tavo::platform
