#include "play/save_copy.hpp"

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play/save_files.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// The copy in progress, in the target's folder. Its name holds ".work.", which no copied save
// name does, so it never meets a file being copied and never shows in a listing.
constexpr const char* kCopyTemp = "tavo-copy.work.tmp";

std::string link_refused() {
  return platform::error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

bool is_missing(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

Status copy_folder(const fs::path& source, const fs::path& target, const fs::path& root, uint64_t& copied) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(target), platform::error_text(ec)}));
  fs::directory_iterator it(source, ec);
  if (ec) return fail(fill("cannot read {}: {}", {platform::path_text(source), platform::error_text(ec)}));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const fs::path name = path.filename();
    if (is_reparse_point(path) || is_work_name(platform::path_text(name))) continue;
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (status_ec) {
      if (is_missing(status_ec)) continue;  // gone since it was listed
      return fail(fill("cannot read {}: {}", {platform::path_text(path), platform::error_text(status_ec)}));
    }
    const fs::path to = target / name;
    if (fs::is_directory(status)) {
      // A target inside the source is not copied into itself.
      std::error_code same_ec;
      if (fs::equivalent(path, root, same_ec)) continue;
      if (is_reparse_point(to))
        return fail(fill("cannot create {}: {}", {platform::path_text(to), link_refused()}));
      Status sub = copy_folder(path, to, root, copied);
      if (!sub) return sub;
    } else if (fs::is_regular_file(status)) {
      Status file = copy_save_file(path, to);
      if (!file) return fail(fill("cannot copy {}: {}", {platform::path_text(path), file.error()}));
      ++copied;
    }
  }
  // A listing that breaks off would leave a copy that looks whole.
  if (ec) return fail(fill("cannot read {}: {}", {platform::path_text(source), platform::error_text(ec)}));
  return {};
}

// True when something was kept (a link, with Links::keep), so the folder stays.
Result<bool> clear_folder(const fs::path& folder, Links links) {
  bool kept = false;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(platform::error_text(ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code entry_ec;
    if (is_reparse_point(path)) {
      if (links == Links::keep) {
        kept = true;
        continue;
      }
    } else if (fs::is_directory(it->symlink_status(entry_ec))) {
      auto sub = clear_folder(path, links);
      if (!sub) return sub;
      if (*sub) {
        kept = true;
        continue;
      }
    }
    fs::remove(path, entry_ec);
    if (entry_ec && !is_missing(entry_ec)) return fail(platform::error_text(entry_ec));
  }
  if (ec) return fail(platform::error_text(ec));
  return kept;
}

}  // namespace

Status copy_save_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (exists_no_follow(to)) {
    if (is_reparse_point(to)) return fail(link_refused());
    if (fs::equivalent(from, to, ec)) return {};
  }
  const fs::path temp = to.parent_path() / kCopyTemp;
  fs::remove(temp, ec);  // a leftover of an earlier copy; a link there goes, never its target
  // Without overwrite the copy creates its file exclusively, so nothing planted at the
  // temporary name is followed.
  fs::copy_file(from, temp, fs::copy_options::none, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(platform::error_text(ec));
  }
  const fs::file_time_type written = fs::last_write_time(from, ec);
  if (!ec) fs::last_write_time(temp, written, ec);
  Status replaced = platform::replace_file(temp, to);
  if (!replaced) {
    fs::remove(temp, ec);
    return replaced;
  }
  return {};
}

Result<uint64_t> copy_save_tree(const fs::path& source, const fs::path& target) {
  uint64_t copied = 0;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(target), platform::error_text(ec)}));
  Status status = copy_folder(source, target, target, copied);
  if (!status) return std::move(status).take_error();
  return copied;
}

bool holds_copyable_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return !is_missing(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (is_reparse_point(path) || is_work_name(platform::path_text(path.filename()))) continue;
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (status_ec) {
      if (is_missing(status_ec)) continue;
      return true;
    }
    if (fs::is_regular_file(status)) return true;
    if (fs::is_directory(status) && holds_copyable_files(path)) return true;
  }
  return static_cast<bool>(ec);
}

Status remove_save_tree(const fs::path& folder, Links links) {
  auto kept = clear_folder(folder, links);
  if (!kept) return std::move(kept).take_error();
  if (*kept) return {};
  std::error_code ec;
  fs::remove(folder, ec);
  if (ec && !is_missing(ec)) return fail(platform::error_text(ec));
  return {};
}

}  // namespace tavo
