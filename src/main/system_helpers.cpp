/*
 * Wraps file-system work so that failures come back as a Status, an error code or plain false. The
 * path tests differ in whether they follow links, and remove_path relies on that to delete a link
 * rather than what it points to. The shorter rename_with_retry overloads fill in the platform
 * rename and a real sleep, then lead to the one that holds the loop.
 */
#include "main/system_helpers.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "main/format.hpp"
#include "platform/platform.hpp"

namespace tavo {

namespace {

// Six attempts in all, with up to 3.1 seconds of waiting, during which the calling thread is
// blocked.
constexpr std::array<std::chrono::milliseconds, 5> kRetryWaits = {
    std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400),
    std::chrono::milliseconds(800), std::chrono::milliseconds(1600)};

void plain_sleep(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_files_atomic({FileWrite{target, std::string(bytes)}});
}

Result<std::string> read_regular_file(const fs::path& path, uint64_t max_bytes) {
  auto file = platform::InFile::open_regular(path);
  if (!file) return std::move(file).take_error();
  auto size = file->size();
  if (!size) return std::move(size).take_error();
  const std::string too_large = fill("the file is larger than {} bytes", {std::to_string(max_bytes)});
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (*size > max_bytes) return fail(too_large);
  std::string bytes;
  // The file may grow while it is read: read one byte past the limit to see that.
  bytes.resize(static_cast<size_t>(*size) + 1);
  size_t got = 0;
  for (;;) {
    auto n = file->read(bytes.data() + got, bytes.size() - got);
    if (!n) return std::move(n).take_error();
    got += *n;
    // With a limit of 10 and a size of 10 the buffer holds 11 bytes: reading 10 leaves room and
    // ends the loop, reading 11 shows that the file grew too large.
    if (got > max_bytes) return fail(too_large);
    if (got < bytes.size()) break;
    // Growth stops one byte past the limit: a file first seen with 3 bytes and a limit of 10 gets
    // buffers of 4, 8 and 11. The largest limit is kept as it is, because adding 1 would wrap to
    // 0.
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

// Follows links, and an error such as a missing path or a denied folder reads as false.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The named parts of a path, without the empty one a trailing separator leaves.
static std::vector<fs::path> parts(const fs::path& path) {
  std::vector<fs::path> out;
  // Normalising works on the text alone, without looking at the disk: a/./b/../c/ gives a and c.
  for (const auto& part : path.lexically_normal())
    if (!part.empty()) out.push_back(part);
  return out;
}

bool lies_within(const fs::path& inner, const fs::path& folder) {
  auto in = parts(inner);
  auto out = parts(folder);
  // Whole parts are compared, so /games/ab does not lie within /games/a, and a folder lies within
  // itself. The size test comes first because std::equal would otherwise read past the end of the
  // shorter path.
  return out.size() <= in.size() && std::equal(out.begin(), out.end(), in.begin());
}

Status remove_path(const fs::path& path) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec) return fail(platform::error_text(ec));
  // Must come before the directory test: a link to a folder may look like a directory, and its
  // target's contents must not be removed with it.
  if (is_reparse_point(path)) return platform::remove_link(path);
  if (own.type() == fs::file_type::directory) return platform::remove_tree(path);
  fs::remove(path, ec);
  if (ec) return fail(platform::error_text(ec));
  return {};
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

std::error_code rename_with_retry(const fs::path& from, const fs::path& to) {
  return rename_with_retry(from, to, platform::rename_path, plain_sleep);
}

std::error_code rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename) {
  return rename_with_retry(from, to, rename, plain_sleep);
}

std::error_code rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename,
                                  const SleepFn& sleep) {
  std::error_code ec = rename(from, to);
  for (auto wait : kRetryWaits) {
    // Only a denied access is worth waiting for; success or any other error returns at once. After
    // the last wait one more attempt is made, and its result is returned whatever it is.
    if (!ec || !platform::access_denied(ec)) return ec;
    sleep(wait);
    ec = rename(from, to);
  }
  return ec;
}

}  // namespace tavo
