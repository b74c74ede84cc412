// POSIX side of opening a folder or file for the user: xdg-open, its output in a private
// temporary folder that holds a lock while it is in use, and the sweep, after each run, of the
// folders that killed launchers left.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "main/format.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo::platform {
namespace {

// The opener's folders are named this prefix and 16 lower-case hexadecimal digits, and hold its
// lock file: a folder of any other name, or without the lock file, is never the sweep's.
constexpr std::string_view kFolderPrefix = "tavo-open-";
constexpr size_t kRandomDigits = 16;
constexpr const char* kLockName = "opener.lock";

bool opener_folder_name(std::string_view name) {
  if (!name.starts_with(kFolderPrefix) || name.size() != kFolderPrefix.size() + kRandomDigits) return false;
  for (char c : name.substr(kFolderPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A new folder of the opener's name, only this user's to enter.
std::optional<fs::path> make_opener_folder(const fs::path& temp) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    const fs::path folder = temp / (std::string(kFolderPrefix) + digits);
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// A private folder for the opener's output, removed with it. It holds its lock file for as long
// as it lives, so the sweep of another launcher passes over it.
class OutputFolder {
 public:
  OutputFolder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return;
    // A sweep may take the lock of a folder just made, before its owner does, and remove it:
    // a new folder is made then.
    for (int attempt = 0; attempt < 3 && folder_.empty(); ++attempt) {
      auto made = make_opener_folder(temp);
      if (!made) return;
      const fs::path folder = *made;
      auto lock = FileLock::try_take(folder / kLockName);
      if (lock && lock->held() && fs::exists(folder / kLockName, ec)) {
        folder_ = folder;
        lock_ = std::move(*lock);
      } else {
        (void)remove_tree(folder);
      }
    }
  }
  ~OutputFolder() {
    if (!folder_.empty()) (void)remove_tree(folder_);
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  std::optional<fs::path> file() const {
    if (folder_.empty()) return std::nullopt;
    return folder_ / "output";
  }

 private:
  fs::path folder_;
  FileLock lock_;
};

// What the opener said: its last line with something on it, not a wall of text.
std::string opener_text(const std::optional<fs::path>& file) {
  constexpr size_t kShown = 200;
  constexpr size_t kTail = 8192;
  if (!file) return {};
  auto in = InFile::open_regular(*file);
  if (!in) return {};
  auto size = in->size();
  if (!size) return {};
  // The last line is what counts: only the end of a long output is read.
  const uint64_t from = *size > kTail ? *size - kTail : 0;
  if (!in->seek(from)) return {};
  std::string raw(static_cast<size_t>(*size - from), '\0');
  auto got = in->read(raw.data(), raw.size());
  if (!got) return {};
  raw.resize(*got);
  const std::string lossy = utf8_lossy(raw);
  std::string_view last;
  for (std::string_view line : split_lines(lossy))
    if (!trim_white(line).empty()) last = line;
  std::string text;
  for (std::string_view piece : split_white(last)) {
    if (!text.empty()) text += ' ';
    text += piece;
  }
  if (text.size() <= kShown) return text;
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

// A folder that this user owns, itself and not a link.
bool own_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool regular_file_itself(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Status open_for_user(const std::string& path_text) {
  // xdg-open without a handler fails at once with its reason; one that hands the path on ends
  // soon after; one still running after this has the path open (a program it runs itself).
  constexpr auto kGrace = std::chrono::seconds(5);
  OutputFolder output;
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.args = {path_text};
  spec.out = Stdio::null;
  spec.err = Stdio::null;
  // A file, not a pipe: the program it starts inherits the output and may write to it long
  // after the answer, which a pipe nobody reads would block or end with SIGPIPE.
  spec.output_file = output.file();
  spec.no_window = true;
  auto started = start_process(spec);
  if (!started) return std::move(started).take_error();
  const std::optional<int> code = started->wait_for(kGrace);
  // Off the start-up path: the folders that killed launchers' openers left go now.
  clear_opener_leftovers();
  if (!code || *code == 0) return {};
  std::string said = opener_text(output.file());
  if (said.empty()) return fail(fill("xdg-open ended with exit code {}.", {std::to_string(*code)}));
  return fail(said);
}

void clear_opener_leftovers() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return;
  fs::directory_iterator it(temp, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    if (!opener_folder_name(path_text(folder.filename())) || !own_folder(folder)) continue;
    if (!regular_file_itself(folder / kLockName)) continue;
    auto lock = FileLock::try_take(folder / kLockName);
    // Held: a running launcher's opener uses it.
    if (lock && lock->held()) (void)remove_tree(folder);
  }
}

}  // namespace tavo::platform
