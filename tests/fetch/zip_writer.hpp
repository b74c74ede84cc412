/*
 * Builds a complete zip archive in memory and answers it as a string of bytes. One pass over the
 * entries appends each header and its data to the output while the matching directory record
 * gathers in a second string; that directory and the end record then follow.
 */
#pragma once
// Writes zip archives for the update tests: stored entries with Unix modes, so that links,
// folders and any entry name can be put in a package.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavo::testing {

struct ZipEntry {
  std::string name;  // as stored; a folder ends with '/'
  std::string data;  // a link's target for a link
  uint32_t mode = 0100644;
};

inline ZipEntry zip_file(std::string name, std::string data, uint32_t mode = 0100644) {
  return {std::move(name), std::move(data), mode};
}
// The file type bits of 0120777 mark a symbolic link; its target is stored as the entry's data.
inline ZipEntry zip_link(std::string name, std::string target) { return {std::move(name), std::move(target), 0120777}; }

// The reflected CRC-32 that zip uses, a byte at a time through a table built on the first call.
// Empty data gives 0, as the start value and the final inversion cancel out.
inline uint32_t zip_crc32(const std::string& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

inline std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  // Zip numbers are little-endian: 0x0800 goes out as 00 08.
  auto put16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  for (const ZipEntry& e : entries) {
    // Taken before the local header is written, because the directory must point at the header's
    // first byte.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = zip_crc32(e.data);
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0x0800);  // UTF-8 names
    put16(out, 0);       // stored
    put16(out, 0);
    put16(out, 0x21);  // 1980-01-01
    put32(out, crc);
    // Compressed and uncompressed size are equal, since the data is stored as it is.
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(central, 0x02014b50);
    put16(central, (3u << 8) | 20);  // made on Unix, so the mode counts
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The Unix mode sits in the upper half of the external attributes: 0100644 becomes 0x81A40000.
    put32(central, e.mode << 16);
    put32(central, offset);
    central += e.name;
  }
  // Must be read before the directory is appended, or it would point past it.
  const uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

}  // namespace tavo::testing
