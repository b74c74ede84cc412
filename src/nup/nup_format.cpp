/*
 * Turns the raw bytes of a package's header and table of contents into records, testing bounds
 * before they are used. The header gives the table's place and size; parse_nup_toc then reads the
 * counts, the three record arrays in file order and the limits of the child list and string table.
 * The resulting Toc keeps the bytes, and its child and name lookups go back to them. What the
 * records refer to, such as folder numbers and data ranges, is left to the tree walk. The name
 * check and the marker line used by the unpacker are made here too.
 */
#include "nup/nup_format.hpp"

#include <algorithm>
#include <cstring>

#include "main/format.hpp"
#include "platform/platform.hpp"

namespace tavo::nup {

namespace {

constexpr uint64_t kTocFixed = 48;
constexpr uint64_t kContentSize = 64;
constexpr uint64_t kFolderSize = 24;
constexpr uint64_t kFileSize = 80;

constexpr const char* kTruncated = "The .nup file is truncated.";
constexpr const char* kTocInvalid = "The .nup table of contents is invalid.";
constexpr const char* kNameOutOfBounds = "A name in the .nup is out of bounds.";

// Bounds are tested by subtraction, once offset is known to lie within the span, so an offset near
// UINT64_MAX cannot wrap round and pass. Bytes join lowest first: 01 02 00 00 read as a uint32_t
// gives 0x0201, which is 513.
template <class T>
std::optional<T> read_le(Bytes bytes, uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[offset + i]) << (8 * i);
  return value;
}

// Sticks at UINT64_MAX instead of wrapping to a small sum that would pass a bounds test.
uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// How many records of a size can still fit after an offset, so a damaged count reserves
// nothing it could never fill.
size_t fit(uint64_t count, uint64_t offset, uint64_t toc_size, uint64_t record_size) {
  // In a table of 208 bytes, 80-byte records from offset 48 have room for (208 - 48) / 80 = 2, so
  // a count of a million reserves 2.
  uint64_t room = offset < toc_size ? (toc_size - offset) / record_size : 0;
  return static_cast<size_t>(std::min(count, room));
}

// Reads one record's fields; any field past the end of the table means a truncated file.
class FieldReader {
 public:
  FieldReader(Bytes bytes, uint64_t base) : bytes_(bytes), base_(base) {}
  template <class T>
  T get(uint64_t offset) {
    auto value = read_le<T>(bytes_, base_ + offset);
    if (!value) {
      // A failed read gives 0 and keeps ok_ false for good, so a caller can read a whole record
      // and test ok() once. The values mean nothing until that test has passed.
      ok_ = false;
      return 0;
    }
    return *value;
  }
  bool ok() const { return ok_; }

 private:
  Bytes bytes_;
  uint64_t base_;
  bool ok_ = true;
};

bool name_fits(NameRef ref, uint64_t strings_size) {
  // Widened before adding: in 32 bits, offset 0xFFFFFFFF with length 1 would wrap to 0 and seem to
  // fit.
  return uint64_t{ref.offset} + ref.length <= strings_size;
}

// Reads `count` records from `offset` on, moving it past them. Memory is reserved only for as
// many records as the rest of the table can hold.
template <class Record, class Read>
Status read_records(Bytes bytes, uint64_t count, uint64_t& offset, uint64_t record_size,
                    uint64_t strings_size, std::vector<Record>& out, Read read) {
  out.reserve(fit(count, offset, bytes.size(), record_size));
  // The first record with a field past the table ends the loop, so a huge count costs no more than
  // the table's own length.
  for (uint64_t i = 0; i < count; ++i, offset += record_size) {
    FieldReader r(bytes, offset);
    Record record = read(r);
    if (!r.ok()) return fail(kTruncated);
    // Content records have no name, so this test is compiled in only for record types that do.
    if constexpr (requires { record.name; }) {
      if (!name_fits(record.name, strings_size)) return fail(kNameOutOfBounds);
    }
    out.push_back(record);
  }
  return {};
}

}  // namespace

std::optional<uint8_t> read_nup_u8(Bytes bytes, uint64_t offset) {
  return read_le<uint8_t>(bytes, offset);
}
std::optional<uint32_t> read_nup_u32(Bytes bytes, uint64_t offset) {
  return read_le<uint32_t>(bytes, offset);
}
std::optional<uint64_t> read_nup_u64(Bytes bytes, uint64_t offset) {
  return read_le<uint64_t>(bytes, offset);
}

Result<Header> parse_nup_header(Bytes header, uint64_t actual_length) {
  static constexpr uint8_t kMagic[4] = {'N', 'U', 'P', 0x01};
  // The length test has to come first: the readers below are dereferenced unchecked, which is
  // valid only because the fields taken here end at byte 96 of at least 128.
  if (header.size() < kHeaderSize || std::memcmp(header.data(), kMagic, 4) != 0)
    return fail("This is not a .nup package (wrong header).");
  if (*read_nup_u32(header, 76) != 0)
    return fail("This .nup uses features this launcher does not know.");
  Header h;
  h.toc_offset = *read_nup_u64(header, 8);
  h.toc_size = *read_nup_u64(header, 16);
  h.file_size = *read_nup_u64(header, 64);
  std::copy_n(header.begin() + 80, 16, h.package_id.begin());
  // Tested before the sum in the condition below, which could wrap: offset UINT64_MAX with size 2
  // would come to 1 and look fine.
  bool overflows = h.toc_size > UINT64_MAX - h.toc_offset;
  if (h.file_size != actual_length || h.toc_size > kMaxTocSize || overflows ||
      h.toc_offset + h.toc_size > actual_length)
    return fail("The .nup file is damaged or incomplete (size mismatch).");
  return h;
}

Result<Toc> parse_nup_toc(std::vector<uint8_t> raw) {
  static constexpr uint8_t kMagic[4] = {'T', 'O', 'C', 0x01};
  if (raw.size() < 4 || std::memcmp(raw.data(), kMagic, 4) != 0) return fail(kTocInvalid);
  Toc toc;
  // The Toc takes the buffer before the span is made over it, so parsing and the later lookups see
  // the same bytes. Records hold offsets, not pointers, and so stay right when the Toc is moved.
  toc.bytes_ = std::move(raw);
  Bytes bytes(toc.bytes_);
  const uint64_t size = bytes.size();

  FieldReader counts(bytes, 0);
  uint64_t content_count = counts.get<uint32_t>(4);
  uint64_t folder_count = counts.get<uint64_t>(8);
  uint64_t file_count = counts.get<uint64_t>(16);
  uint64_t strings_offset = counts.get<uint64_t>(24);
  uint64_t strings_size = counts.get<uint64_t>(32);
  if (!counts.ok()) return fail(kTruncated);
  if (saturating_add(strings_offset, strings_size) > size)
    return fail("The .nup string table is out of bounds.");

  // The arrays follow one another after the fixed part, and read_records moves offset along, so
  // the order of these calls is the layout. With 1 content and 2 folders the files start at 48 +
  // 64 + 2 * 24 = 160. A failed array skips the later ones, which keeps the first error.
  uint64_t offset = kTocFixed;
  Status read = read_records(bytes, content_count, offset, kContentSize, strings_size, toc.contents,
                             [](FieldReader& r) {
                               ContentRecord c;
                               c.title_id = r.get<uint64_t>(0);
                               c.root = r.get<uint32_t>(8);
                               c.exefs = r.get<uint32_t>(12);
                               c.romfs = r.get<uint32_t>(16);
                               c.version = r.get<uint32_t>(20);
                               c.kind = r.get<uint8_t>(24);
                               return c;
                             });
  if (read) {
    read = read_records(bytes, folder_count, offset, kFolderSize, strings_size, toc.folders,
                        [](FieldReader& r) {
                          FolderRecord f;
                          f.name = {r.get<uint32_t>(0), r.get<uint32_t>(4)};
                          f.first_child = r.get<uint32_t>(8);
                          f.child_count = r.get<uint32_t>(12);
                          return f;
                        });
  }
  if (read) {
    read = read_records(bytes, file_count, offset, kFileSize, strings_size, toc.files,
                        [](FieldReader& r) {
                          FileRecord f;
                          f.name = {r.get<uint32_t>(0), r.get<uint32_t>(4)};
                          f.size = r.get<uint64_t>(8);
                          f.data_offset = r.get<uint64_t>(16);
                          f.stored_size = r.get<uint64_t>(24);
                          f.method = r.get<uint8_t>(64);
                          return f;
                        });
  }
  if (!read) return std::move(read).take_error();

  // Every record was read, so offset is the end of the file records.
  if (strings_offset % 4 != 0 || strings_offset < offset) return fail(kTocInvalid);
  // The child list has no count of its own: it is what lies between the last file record and the
  // string table, four bytes an entry. Records ending at 400 and strings starting at 440 give 10
  // entries. As the strings lie inside the table, child() can read each position below that count.
  toc.child_list_offset_ = offset;
  toc.child_list_entries_ = (strings_offset - offset) / 4;
  toc.strings_offset_ = strings_offset;
  toc.strings_size_ = strings_size;
  return toc;
}

std::optional<Child> Toc::child(uint64_t position) const {
  if (position >= child_list_entries_) return std::nullopt;
  // With 3 folders, the value 2 is folder 2 and the value 5 is file 2. A file index is not
  // compared with file_count() here; the caller has to do that.
  uint64_t value = *read_nup_u32(bytes_, child_list_offset_ + 4 * position);
  if (value < folder_count()) return Child{true, value};
  return Child{false, value - folder_count()};
}

std::string Toc::name(NameRef ref) const {
  Bytes strings = Bytes(bytes_).subspan(strings_offset_, strings_size_);
  return nup_name(strings, ref.offset, ref.length).value_or(std::string{});
}

std::optional<std::string> nup_name(Bytes strings, uint32_t offset, uint32_t length) {
  if (!name_fits({offset, length}, strings.size())) return std::nullopt;
  auto text = reinterpret_cast<const char*>(strings.data()) + offset;
  return utf8_lossy(std::string_view(text, length));
}

std::string quoted_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unicode_escape = [](std::string& out, unsigned code) {
    out += "\\u{";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
      unsigned digit = (code >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    out.push_back('}');
  };
  std::string out = "\"";
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          unicode_escape(out, c);
        } else if (c == 0xC2 && i + 1 < name.size() &&
                   static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
          // C1 control characters are not printable either.
          unicode_escape(out, static_cast<unsigned char>(name[++i]));
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

Status check_nup_file_name(std::string_view name) {
  // The explicit length 4 keeps the NUL in the set, which a plain C string would end before. The
  // colon is barred because Windows uses it for drives and streams.
  bool unsafe = name.empty() || name == "." || name == ".." ||
                name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
  if (unsafe) return fail("The .nup contains an unsafe file name: " + quoted_name(name));
  // Known from the table alone, so refused before anything is deleted, not when writing fails.
  if (!platform::file_name_fits(name)) {
    // Cuts between characters, so the message never ends in half of one. The limit applies to
    // where a character starts: one of four bytes starting at 47 is still taken, and 51 bytes are
    // shown.
    constexpr size_t kShown = 48;
    size_t cut = 0;
    while (cut < name.size() && cut < kShown) cut += decode_utf8(name, cut).length;
    return fail(fill("The .nup contains a name longer than a file system allows ({} bytes): {}",
                     {std::to_string(name.size()), quoted_name(name.substr(0, cut)) + "..."}));
  }
  return {};
}

// Gives 32 hex digits, a colon and the package length, with :dlc at the end if a content is an
// add-on. Markers are compared as whole lines, so changing this format makes folders that are
// already unpacked look foreign, and the next import clears them.
std::string nup_marker(const Header& header, const Toc& toc) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (uint8_t b : header.package_id) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0xF]);
  }
  bool dlc = std::any_of(toc.contents.begin(), toc.contents.end(), [](const ContentRecord& c) {
    return c.kind == static_cast<uint8_t>(Kind::addon);
  });
  return fill("{}:{}{}", {id, std::to_string(header.file_size), dlc ? ":dlc" : ""});
}

}  // namespace tavo::nup
