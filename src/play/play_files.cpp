#include "play/play_files.hpp"

#include <fstream>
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

Result<std::string> read_file_bytes(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return fail(platform::error_text(ec));
  if (fs::is_directory(status)) return fail(platform::error_text(std::make_error_code(std::errc::is_a_directory)));
  if (!fs::is_regular_file(status))
    return fail(platform::error_text(std::make_error_code(std::errc::invalid_argument)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(platform::error_text(platform::last_error()));
  std::string bytes;
  std::string buffer(64 * 1024, '\0');
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    bytes.append(buffer.data(), static_cast<size_t>(in.gcount()));
  if (in.bad()) return fail(platform::error_text(platform::last_error()));
  return bytes;
}

}  // namespace tavo
