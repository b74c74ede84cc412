#include "play/play_files.hpp"

#include <cstdint>
#include <system_error>

#include "main/system_helpers.hpp"
#include "platform/platform.hpp"

namespace tavo {

namespace fs = std::filesystem;

bool copy_file_replacing(const fs::path& from, const fs::path& to) { return copy_file_over(from, to).ok(); }

Status copy_file_over(const fs::path& from, const fs::path& to) {
  fs::path tmp = to;
  tmp += ".tmp";
  std::error_code ec;
  fs::remove(tmp, ec);
  // Never copy over an existing file: the C++ library of some toolchains takes two files on one
  // Windows volume for the same file and refuses.
  fs::copy_file(from, tmp, fs::copy_options::none, ec);
  Status done = ec ? Status(fail(platform::error_text(ec))) : platform::replace_file(tmp, to);
  if (!done) fs::remove(tmp, ec);
  return done;
}

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

Result<std::string> read_file_bytes(const fs::path& path) { return read_regular_file(path, UINT64_MAX); }

}  // namespace tavo
