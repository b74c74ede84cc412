#include "main/system_helpers.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "main/format.hpp"
#include "platform/platform.hpp"

namespace tavo {

namespace {

// A temporary file this much older than now belongs to a write that ended without its rename
// (a kill, a power cut); a younger one may still be another launcher's write in progress.
constexpr auto kStaleTemporary = std::chrono::minutes(1);
constexpr size_t kSuffixDigits = 16;

constexpr std::array<std::chrono::milliseconds, 5> kRetryWaits = {
    std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400),
    std::chrono::milliseconds(800), std::chrono::milliseconds(1600)};

void plain_sleep(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

std::string random_suffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;
  uint64_t bits = (uint64_t{source()} << 32) ^ source();
  std::string out(kSuffixDigits, '0');
  for (char& c : out) {
    c = kHex[bits & 0xF];
    bits >>= 4;
  }
  return out;
}

// "<target>.tmp" (the name of earlier versions) or "<target>.<16 hex digits>.tmp".
bool is_temporary_of(std::string_view entry, std::string_view target) {
  if (entry.size() < target.size() + 4 || entry.substr(0, target.size()) != target) return false;
  std::string_view rest = entry.substr(target.size());
  if (rest == ".tmp") return true;
  if (rest.size() != 1 + kSuffixDigits + 4 || rest.front() != '.' || !rest.ends_with(".tmp")) return false;
  for (char c : rest.substr(1, kSuffixDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void sweep_stale_temporaries(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = platform::path_text(target.filename());
  const auto cutoff = fs::file_time_type::clock::now() - kStaleTemporary;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!fs::is_regular_file(it->symlink_status(entry_ec)) || entry_ec) continue;
    if (!is_temporary_of(platform::path_text(it->path().filename()), name)) continue;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (!entry_ec && written < cutoff) fs::remove(it->path(), entry_ec);
  }
}

// A file of its own beside the target for this one write.
Result<std::pair<fs::path, platform::OutFile>> create_temporary(const fs::path& target) {
  std::string last_error;
  for (int attempt = 0; attempt < 4; ++attempt) {
    fs::path tmp = target;
    tmp += "." + random_suffix() + ".tmp";
    auto file = platform::OutFile::create_new(tmp);
    if (file) return std::pair{std::move(tmp), std::move(*file)};
    last_error = fill("cannot write {}: {}", {platform::path_text(tmp), file.error()});
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(tmp, ec))) break;  // not a name clash: no point retrying
  }
  return fail(std::move(last_error));
}

// What stood at a target before a batch replaced it.
struct OldContent {
  bool existed = false;
  std::optional<fs::path> copy;  // a copy of the old file, or a second name of a link
};

Status copy_content(const fs::path& from, platform::OutFile& to) {
  auto in = platform::InFile::open_regular(from);
  if (!in) return std::move(in).take_error();
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    auto n = in->read(buffer.data(), buffer.size());
    if (!n) return std::move(n).take_error();
    if (*n == 0) return to.close();
    if (Status wrote = to.write_all(buffer.data(), *n); !wrote) return wrote;
  }
}

// Keeps the old file under a temporary name beside it: a copy, which stays removable even when
// another program holds the old file open or it is immutable; a link at the name is kept as
// that link (a second name for it).
Result<OldContent> keep_old_content(const fs::path& target) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(target, ec);
  if (!fs::exists(own)) return OldContent{};
  // A folder at the name cannot be replaced: its rename fails before anything changes.
  if (fs::is_directory(own)) return OldContent{true, std::nullopt};
  std::string last_error;
  for (int attempt = 0; attempt < 4; ++attempt) {
    fs::path copy = target;
    copy += "." + random_suffix() + ".tmp";
    if (fs::is_symlink(own)) {
      fs::create_hard_link(target, copy, ec);
      if (!ec) return OldContent{true, std::move(copy)};
      if (ec == std::errc::file_exists) continue;
    }
    auto out = platform::OutFile::create_new(copy);
    if (!out) {
      last_error = out.error();
      if (exists_no_follow(copy)) continue;
      break;
    }
    Status copied = copy_content(target, *out);
    if (copied) return OldContent{true, std::move(copy)};
    *out = platform::OutFile();
    std::error_code ignored;
    fs::remove(copy, ignored);
    last_error = copied.error();
    break;
  }
  return fail(fill("cannot keep a copy of {}: {}", {platform::path_text(target), last_error}));
}

// Undoes one rename of a batch; what could not be undone, as a sentence.
std::optional<std::string> put_back(const fs::path& target, const OldContent& old, const RenameFn& rename) {
  const std::string name = platform::path_text(target);
  if (!old.existed) {
    std::error_code ec;
    fs::remove(target, ec);
    if (!ec) return std::nullopt;
    return fill("{} could not be removed again ({}) and has the new content.", {name, platform::error_text(ec)});
  }
  if (!old.copy) return std::nullopt;
  const std::error_code ec = rename_with_retry(*old.copy, target, rename, plain_sleep);
  if (!ec) return std::nullopt;
  return fill("{} could not be put back ({}) and has the new content; its old content is in {}.",
              {name, platform::error_text(ec), platform::path_text(*old.copy)});
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_files_atomic({FileWrite{target, std::string(bytes)}});
}

Status write_files_atomic(const std::vector<FileWrite>& files) { return write_files_atomic(files, platform::rename_path); }

Status write_files_atomic(const std::vector<FileWrite>& files, const RenameFn& rename) {
  std::vector<fs::path> written;
  auto drop_temporaries = [&written](size_t from) {
    std::error_code ignored;
    for (size_t i = from; i < written.size(); ++i) fs::remove(written[i], ignored);
  };
  for (const FileWrite& file : files) {
    std::error_code ec;
    if (file.target.has_parent_path()) {
      fs::create_directories(file.target.parent_path(), ec);
      if (ec) {
        drop_temporaries(0);
        return fail(fill("cannot create {}: {}", {platform::path_text(file.target.parent_path()), platform::error_text(ec)}));
      }
    }
    sweep_stale_temporaries(file.target);
    auto created = create_temporary(file.target);
    if (!created) {
      drop_temporaries(0);
      return std::move(created).take_error();
    }
    auto& [tmp, out] = *created;
    written.push_back(tmp);
    Status done = out.write_all(file.bytes.data(), file.bytes.size());
    if (done) done = out.close();
    if (!done) {
      out = platform::OutFile();
      drop_temporaries(0);
      return fail(fill("cannot write {}: {}", {platform::path_text(tmp), done.error()}));
    }
  }
  // Every file but the last keeps its old content until the last rename: its own failure
  // changes nothing, and after it nothing can fail.
  std::vector<OldContent> kept;
  auto drop_kept = [&kept] {
    std::error_code ignored;
    for (const OldContent& old : kept)
      if (old.copy) fs::remove(*old.copy, ignored);
  };
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    auto old = keep_old_content(files[i].target);
    if (!old) {
      drop_kept();
      drop_temporaries(0);
      return std::move(old).take_error();
    }
    kept.push_back(std::move(*old));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::error_code ec = rename(written[i], files[i].target);
    if (ec) {
      drop_temporaries(i);
      std::string text = fill("cannot replace {}: {}", {platform::path_text(files[i].target), platform::error_text(ec)});
      std::string left;
      for (size_t j = i; j-- > 0;) {
        if (auto stays = put_back(files[j].target, kept[j], rename)) left += " " + *stays;
      }
      if (!left.empty()) text += "." + left;
      std::error_code ignored;
      for (size_t j = i; j < kept.size(); ++j)
        if (kept[j].copy) fs::remove(*kept[j].copy, ignored);
      return fail(std::move(text));
    }
  }
  drop_kept();
  return {};
}

Result<std::string> read_regular_file(const fs::path& path, uint64_t max_bytes) {
  auto file = platform::InFile::open_regular(path);
  if (!file) return std::move(file).take_error();
  auto size = file->size();
  if (!size) return std::move(size).take_error();
  const std::string too_large = fill("the file is larger than {} bytes", {std::to_string(max_bytes)});
  if (*size > max_bytes) return fail(too_large);
  std::string bytes;
  // The file may grow while it is read: read one byte past the limit to see that.
  bytes.resize(static_cast<size_t>(*size) + 1);
  size_t got = 0;
  for (;;) {
    auto n = file->read(bytes.data() + got, bytes.size() - got);
    if (!n) return std::move(n).take_error();
    got += *n;
    if (got > max_bytes) return fail(too_large);
    if (got < bytes.size()) break;
    const uint64_t cap = max_bytes == UINT64_MAX ? UINT64_MAX : max_bytes + 1;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{bytes.size()} * 2, cap)));
  }
  bytes.resize(got);
  return bytes;
}

Status open_in_explorer(const fs::path& path) {
  fs::path native = path;
  std::string text = platform::path_text(native.make_preferred());
  Status started = platform::open_for_user(text);
  if (!started) return fail(fill("Could not open {}: {}", {text, started.error()}));
  return {};
}

std::string display_path(const fs::path& path) { return platform::display_path(path); }

bool is_reparse_point(const fs::path& path) { return platform::is_reparse_point(path); }

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

void remove_stale_temporaries(const fs::path& target) { sweep_stale_temporaries(target); }

// The named parts of a path, without the empty one a trailing separator leaves.
static std::vector<fs::path> parts(const fs::path& path) {
  std::vector<fs::path> out;
  for (const auto& part : path.lexically_normal())
    if (!part.empty()) out.push_back(part);
  return out;
}

bool lies_within(const fs::path& inner, const fs::path& folder) {
  auto in = parts(inner);
  auto out = parts(folder);
  return out.size() <= in.size() && std::equal(out.begin(), out.end(), in.begin());
}

Status remove_path(const fs::path& path) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec) return fail(platform::error_text(ec));
  if (is_reparse_point(path)) return platform::remove_link(path);
  if (own.type() == fs::file_type::directory) return platform::remove_tree(path);
  fs::remove(path, ec);
  if (ec) return fail(platform::error_text(ec));
  return {};
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::error_code rename_with_retry(const fs::path& from, const fs::path& to) {
  return rename_with_retry(from, to, platform::rename_path, plain_sleep);
}

std::error_code rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename,
                                  const SleepFn& sleep) {
  std::error_code ec = rename(from, to);
  for (auto wait : kRetryWaits) {
    if (!ec || !platform::access_denied(ec)) return ec;
    sleep(wait);
    ec = rename(from, to);
  }
  return ec;
}

}  // namespace tavo
