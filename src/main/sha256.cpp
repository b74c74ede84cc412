/*
 * Feeds bytes to a platform hasher, in one call from memory or in pieces from a file, and writes
 * the finished digest out through hex().
 */
#include "main/sha256.hpp"

#include <array>
#include <fstream>
#include <vector>

#include "main/format.hpp"
#include "platform/platform.hpp"

namespace tavo {

std::string hex(const std::array<uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (uint8_t byte : digest) {
    // The high half goes first and zeros are kept: 0x0A becomes 0a, so the text has 64 digits for
    // any digest.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  platform::Sha256 hasher;
  hasher.update(bytes.data(), bytes.size());
  return hex(hasher.finish());
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  auto failed = [&path] {
    return fail(fill("cannot read {}: {}", {platform::path_text(path), platform::error_text(platform::last_error())}));
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return fail(fill("cannot read {}: {}", {platform::path_text(path),
                                            platform::error_text(std::make_error_code(std::errc::is_a_directory))}));
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed();
  platform::Sha256 hasher;
  std::vector<char> buffer(1 << 20);
  // The last, short read fails the stream but still leaves a count. A file of 2.5 MiB takes two
  // full reads and a half-filled third, which the gcount test lets through; the next read counts 0
  // and ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    hasher.update(buffer.data(), static_cast<size_t>(in.gcount()));
  // Reaching the end sets the fail bit too, so only bad() tells a real read error apart.
  if (in.bad()) return failed();
  return hex(hasher.finish());
}

}  // namespace tavo
