// Stands in for the system's tar.exe (bsdtar) under Wine, which has none. It unpacks the zip
// archives the tests write (stored entries; tests/fetch/zip_writer.hpp) as the launcher asks:
//   tar.exe -xmf <archive> -C <folder> [--no-same-owner] [--no-same-permissions] [member...]
// with bsdtar's messages: "<member>: Not found in archive", "Path contains '..'", and
// "Error exit delayed from previous errors." with exit code 1 after any of them. When
// TAVO_STANDIN_TAR_WARNING is set, every file unpacked is followed by that warning on standard
// error and the exit code is 1, as bsdtar does when it cannot restore a file's time.
#include <set>

#include "standin.hpp"

namespace {

using standin::fs::path;
using standin::say;

// One member as the central directory describes it. `offset` is where its local header starts, not
// its data, and `size` is the uncompressed size, which `unpack` can use as the data length only
// because it accepts stored entries alone.
struct Entry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint32_t mode = 0;  // the Unix mode, when the archive was made on Unix
  uint32_t offset = 0;
};

// Little-endian, whatever the host: bytes 50 4B give 0x4B50. The cast to uint8_t keeps bytes from
// 0x80 up from being sign-extended. There is no bounds check, so callers test the size first.
uint32_t read16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t read32(const std::string& b, size_t at) { return read16(b, at) | read16(b, at + 2) << 16; }

// Bit by bit with the reflected polynomial, inverted at the start and the end as zip stores it;
// empty data gives 0.
uint32_t crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// The central directory's entries; none when this is not a zip archive.
std::optional<std::vector<Entry>> entries_of(const std::string& zip) {
  // 22 bytes is the end record without its comment; a shorter input would make the subtraction
  // below wrap.
  if (zip.size() < 22) return std::nullopt;
  size_t end = zip.size() - 22;
  while (read32(zip, end) != 0x06054b50) {
    // A comment of up to 65535 bytes may follow the record, hence the backward search and the
    // limit of 22 + 65535 = 65557. Testing for 0 first keeps `end` from wrapping.
    if (end == 0 || zip.size() - end > 65557) return std::nullopt;
    --end;
  }
  const uint32_t count = read16(zip, end + 10);
  size_t at = read32(zip, end + 16);
  std::vector<Entry> out;
  for (uint32_t i = 0; i < count; ++i) {
    // 46 bytes is the fixed part of a directory header. The check covers the field reads below and
    // keeps `substr` from throwing on its start position.
    if (at + 46 > zip.size() || read32(zip, at) != 0x02014b50) return std::nullopt;
    Entry e;
    const uint32_t made_by = read16(zip, at + 4);
    e.method = static_cast<uint16_t>(read16(zip, at + 10));
    e.crc = read32(zip, at + 16);
    e.size = read32(zip, at + 24);
    const uint32_t name_length = read16(zip, at + 28);
    const uint32_t extra_length = read16(zip, at + 30);
    const uint32_t comment_length = read16(zip, at + 32);
    // The high byte names the system that made the entry, 3 being Unix, and the upper half of the
    // attributes then holds the mode: 0xA1FF0000 gives 0120777, a symbolic link. Otherwise the
    // mode stays 0 and only a trailing slash marks a folder.
    if ((made_by >> 8) == 3) e.mode = read32(zip, at + 38) >> 16;
    e.offset = read32(zip, at + 42);
    e.name = zip.substr(at + 46, name_length);
    at += 46 + name_length + extra_length + comment_length;
    out.push_back(std::move(e));
  }
  return out;
}

// Only a whole part equal to ".." counts: "a/../b" is refused, "a..b" is not. The loop runs one
// step past the end so that the last part is compared too.
bool climbs_out(const std::string& name) {
  if (name.starts_with("/") || name.starts_with("\\") || name.find(':') != std::string::npos) return true;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") return true;
      part.clear();
    } else {
      part.push_back(name[i]);
    }
  }
  return false;
}

// A folder that can't be created shows up as a failed open. The flush comes before the result is
// read, so an error in writing buffered bytes counts as well.
bool write_file(const path& target, std::string_view data) {
  std::error_code ec;
  standin::fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

// Unpacks one entry below `folder`; the error text, or empty.
std::string unpack(const std::string& zip, const Entry& e, const path& folder) {
  const path target = folder / standin::path_of(e.name);
  std::error_code ec;
  if (e.name.ends_with("/") || (e.mode & 0170000) == 0040000) {
    standin::fs::create_directories(target, ec);
    return ec ? "Can't create '" + e.name + "'" : "";
  }
  const size_t local = e.offset;
  if (local + 30 > zip.size() || read32(zip, local) != 0x04034b50) return "Invalid local file header";
  // The local header has its own name and extra lengths, which may differ from the directory's, so
  // they are read again here.
  const size_t data_at = local + 30 + read16(zip, local + 26) + read16(zip, local + 28);
  if (e.method != 0) return "Unsupported ZIP compression method (" + std::to_string(e.method) + ")";
  if (data_at + e.size > zip.size()) return "Truncated ZIP file data";
  const std::string_view data(zip.data() + data_at, e.size);
  if (crc32(data) != e.crc) return "ZIP bad CRC";
  if ((e.mode & 0170000) == 0120000) {
    standin::fs::create_directories(target.parent_path(), ec);
    const DWORD unprivileged = 0x2;
    const std::wstring link_target = standin::wide(std::string(data));
    // The attributes are those of the link itself, so a link whose target doesn't exist yet still
    // passes.
    if (!::CreateSymbolicLinkW(target.c_str(), link_target.c_str(), unprivileged) ||
        ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES)
      return "Can't create '" + e.name + "'";
    return "";
  }
  return write_file(target, data) ? "" : "Can't create '" + e.name + "'";
}

}  // namespace

int main() {
  const auto args = standin::arguments();
  if (args.size() == 1 && args[0] == "--version") {
    say("bsdtar 0.0.0 - stand-in of the tests");
    return 0;
  }
  std::optional<std::string> archive;
  path folder = L".";
  std::vector<std::string> members;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-xmf" || a == "-xf") {
      // Without a value the archive stays unset, which is reported after the loop.
      if (i + 1 < args.size()) archive = args[++i];
    } else if (a == "-C") {
      if (i + 1 < args.size()) folder = standin::path_of(args[++i]);
    } else if (a == "--no-same-owner" || a == "--no-same-permissions") {
    } else if (a.starts_with("-")) {
      say("tar.exe: Option " + a + " is not supported", true);
      return 1;
    } else {
      members.push_back(a);
    }
  }
  if (!archive) {
    say("tar.exe: Must specify one of -c, -r, -t, -u, -x", true);
    return 1;
  }
  auto zip = standin::read_file(standin::path_of(*archive));
  if (!zip) {
    say("tar.exe: Error opening archive: Failed to open '" + *archive + "'", true);
    return 1;
  }
  auto entries = entries_of(*zip);
  if (!entries) {
    say("tar.exe: Error opening archive: Unrecognized archive format", true);
    return 1;
  }
  const std::optional<std::string> warning = standin::env("TAVO_STANDIN_TAR_WARNING");
  // Empty means every entry is unpacked. Names must match exactly: "a" doesn't select "a/b".
  const std::set<std::string> wanted(members.begin(), members.end());
  std::set<std::string> seen;
  bool failed = false;
  for (const Entry& e : *entries) {
    if (!wanted.empty() && !wanted.contains(e.name)) continue;
    // Noted before unpacking, so a member that fails isn't also reported as not found.
    seen.insert(e.name);
    if (climbs_out(e.name)) {
      say("tar.exe: " + e.name + ": Path contains '..'", true);
      failed = true;
      continue;
    }
    if (std::string error = unpack(*zip, e, folder); !error.empty()) {
      say("tar.exe: " + e.name + ": " + error, true);
      failed = true;
    } else if (warning && !e.name.ends_with("/")) {
      say("tar.exe: " + e.name + ": " + *warning, true);
      failed = true;
    }
  }
  // Goes through the list rather than the set, to report in command-line order.
  for (const std::string& member : members) {
    if (seen.contains(member)) continue;
    say("tar.exe: " + member + ": Not found in archive", true);
    failed = true;
  }
  if (failed) say("tar.exe: Error exit delayed from previous errors.", true);
  return failed ? 1 : 0;
}
