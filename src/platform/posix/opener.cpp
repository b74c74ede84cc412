// POSIX side of opening a folder or file for the user: xdg-open, its output in a private
// temporary folder that holds a lock while it is in use, and the start-up sweep of the folders
// that killed launchers left.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "main/format.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo::platform {
namespace {

constexpr std::string_view kFolderPrefix = "tavo-open-";
constexpr const char* kLockName = "lock";
// A folder without its lock file is this young only while its owner is about to take the lock.
constexpr auto kUnlockedGrace = std::chrono::minutes(1);

// A private folder for the opener's output, removed with it. It holds its lock file for as long
// as it lives, so the start-up sweep of another launcher passes over it.
class OutputFolder {
 public:
  OutputFolder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return;
    // A sweep may take the lock of a folder just made, before its owner does, and remove it:
    // a new folder is made then.
    for (int attempt = 0; attempt < 3 && folder_.empty(); ++attempt) {
      std::string name = (temp / (std::string(kFolderPrefix) + "XXXXXX")).native();
      if (!::mkdtemp(name.data())) return;
      const fs::path folder = name;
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

// A folder of the sweep's name that this user owns, itself and not a link.
bool own_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool young(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  return !ec && written > fs::file_time_type::clock::now() - kUnlockedGrace;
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
    if (!path_text(folder.filename()).starts_with(kFolderPrefix) || !own_folder(folder)) continue;
    std::error_code lock_ec;
    if (!fs::is_regular_file(fs::symlink_status(folder / kLockName, lock_ec))) {
      // Killed before it took its lock, or its owner is about to.
      if (!young(folder)) (void)remove_tree(folder);
      continue;
    }
    auto lock = FileLock::try_take(folder / kLockName);
    // Held: a running launcher's opener uses it.
    if (lock && lock->held()) (void)remove_tree(folder);
  }
}

}  // namespace tavo::platform
