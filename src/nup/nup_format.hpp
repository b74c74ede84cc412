#pragma once
// The on-disk structures of a .nup package and the checked readers for them. Everything here
// works on bytes already in memory: the 128-byte header and the table of contents.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/result.hpp"
#include "main/utf8_text.hpp"

namespace tavo::nup {

inline constexpr size_t kHeaderSize = 128;
inline constexpr uint64_t kMaxTocSize = 1ull << 30;
inline constexpr uint32_t kNoFolder = 0xFFFFFFFF;
inline constexpr unsigned kMaxDepth = 64;

using Bytes = std::span<const uint8_t>;

// Little-endian readers that test their bounds; none when the field does not fit.
std::optional<uint8_t> read_nup_u8(Bytes bytes, uint64_t offset);
std::optional<uint32_t> read_nup_u32(Bytes bytes, uint64_t offset);
std::optional<uint64_t> read_nup_u64(Bytes bytes, uint64_t offset);

struct Header {
  uint64_t toc_offset = 0;
  uint64_t toc_size = 0;
  uint64_t file_size = 0;
  std::array<uint8_t, 16> package_id{};
};

// Checks the header against the package's actual length, in the order the messages rank.
Result<Header> parse_nup_header(Bytes header, uint64_t actual_length);

enum class Kind : uint8_t { base = 0, update = 1, addon = 2 };

struct ContentRecord {
  uint64_t title_id = 0;
  uint32_t root = 0;
  uint32_t exefs = kNoFolder;
  uint32_t romfs = kNoFolder;
  uint32_t version = 0;
  uint8_t kind = 0;  // values other than the three kinds are ignored
};

struct NameRef {
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct FolderRecord {
  NameRef name;
  uint32_t first_child = 0;
  uint32_t child_count = 0;
};

enum class Method : uint8_t { stored = 0, zstd = 1 };

struct FileRecord {
  NameRef name;
  uint64_t size = 0;         // after unpacking
  uint64_t data_offset = 0;  // from the start of the package
  uint64_t stored_size = 0;
  uint8_t method = 0;
};

// A child list entry: a folder number, else a file number (values of F and up).
struct Child {
  bool is_folder = false;
  uint64_t index = 0;
};

class Toc {
 public:
  std::vector<ContentRecord> contents;
  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;

  uint64_t folder_count() const { return folders.size(); }
  uint64_t file_count() const { return files.size(); }
  // The child list entry at a position; none past the end of the list.
  std::optional<Child> child(uint64_t position) const;
  // A name from the string table (bounds were tested when the records were read).
  std::string name(NameRef ref) const;

 private:
  friend Result<Toc> parse_nup_toc(std::vector<uint8_t> bytes);
  std::vector<uint8_t> bytes_;
  uint64_t child_list_offset_ = 0;
  uint64_t child_list_entries_ = 0;
  uint64_t strings_offset_ = 0;
  uint64_t strings_size_ = 0;
};

// Reads the whole table of contents: counts, records and the child list bounds.
Result<Toc> parse_nup_toc(std::vector<uint8_t> bytes);

// The name at offset/length inside a string table; none when it does not lie inside.
std::optional<std::string> nup_name(Bytes strings, uint32_t offset, uint32_t length);

// Refuses names that could leave their folder or are not plain file names, and names longer
// than the file system takes (platform::file_name_fits).
Status check_nup_file_name(std::string_view name);

// A name quoted for a message: in double quotes, with special characters escaped.
std::string quoted_name(std::string_view name);

// The line the unpack folder's marker holds for this package.
std::string nup_marker(const Header& header, const Toc& toc);

}  // namespace tavo::nup
