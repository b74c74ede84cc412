/*
 * Builds .nup packages for the tests, including deliberately broken ones. File data goes to disk
 * as soon as it is added, while names, folders, files and contents are gathered in memory;
 * finish() then appends them as the table of contents and goes back to fill in the header. Folders
 * and files are referred to by their index in order of creation, and the returned Layout tells
 * tests where records lie. The patch functions overwrite bytes in a finished package, so they must
 * be called after finish(). Failures are thrown as exceptions.
 */
#include "nup/nup_writer.hpp"

#include <zstd.h>

#include <stdexcept>

namespace tavo::nup::testing {

namespace {

// Appends the lowest bytes of value, least significant first: 65536 in four bytes becomes 00 00 01
// 00. Higher bytes are dropped silently.
void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void zeros(std::string& out, size_t n) { out.append(n, '\0'); }

// zstd returns sizes and error codes through the same size_t, so a result must pass through here
// before it is used as a length.
void check(size_t code) {
  if (ZSTD_isError(code)) throw std::runtime_error(ZSTD_getErrorName(code));
}

}  // namespace

std::string zstd_frame(std::string_view data) {
  // The compress bound is the worst case for this input, so the output always fits; the surplus is
  // cut off afterwards. Empty input still yields a valid frame.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  check(n);
  out.resize(n);
  return out;
}

// out_ is opened from path_, so path_ has to be declared before out_ in the class.
NupWriter::NupWriter(fs::path out) : path_(std::move(out)), out_(path_, std::ios::binary | std::ios::trunc) {
  if (!out_) throw std::runtime_error("cannot create " + path_.string());
  // Reserves the space of the header with zeros. Its real values, such as the place of the table
  // of contents, are known only in finish().
  std::string header(128, '\0');
  out_.write(header.data(), header.size());
  offset_ = header.size();
}

// Returns the offset and length of the name in the string table. Equal names are stored again:
// after "base", "exefs" gives {4, 5}.
std::pair<uint32_t, uint32_t> NupWriter::intern(const std::string& name) {
  auto at = static_cast<uint32_t>(strings_.size());
  strings_ += name;
  return {at, static_cast<uint32_t>(name.size())};
}

// The new folder hangs nowhere yet; it is reached once it is linked below a parent or named by a
// content.
uint32_t NupWriter::folder(std::string name) {
  auto [at, len] = intern(name);
  folders_.push_back({at, len, {}});
  return static_cast<uint32_t>(folders_.size() - 1);
}

// Neither cycles nor second parents are prevented, and the child index is not tested, so tests can
// build invalid trees. An unknown parent throws.
void NupWriter::link(uint32_t parent, uint32_t child) {
  folders_.at(parent).children.push_back({ChildRef::folder, child});
}

// The value goes into the child list unchanged, so it may name a record that does not exist.
void NupWriter::raw_child(uint32_t parent, uint32_t value) {
  folders_.at(parent).children.push_back({ChildRef::raw, value});
}

// Fills in the name fields of def, which callers leave at zero, and appends the file to the
// children of its parent.
uint32_t NupWriter::add_file(uint32_t parent, std::string name, FileDef def) {
  auto [at, len] = intern(name);
  def.name_offset = at;
  def.name_length = len;
  files_.push_back(def);
  auto index = static_cast<uint32_t>(files_.size() - 1);
  folders_.at(parent).children.push_back({ChildRef::file, index});
  return index;
}

uint32_t NupWriter::file(uint32_t parent, std::string name, std::string_view data, Store store,
                         size_t frame) {
  std::string stored;
  if (store == Store::zstd) {
    // With frame 0 all data goes into one frame. The minimum of 1 keeps the step above zero, and
    // the extra loop condition lets empty data in once so that it still gets a frame. A frame of
    // 700000 splits 2097157 bytes into 700000, 700000 and 697157.
    size_t step = frame == 0 ? std::max<size_t>(data.size(), 1) : frame;
    for (size_t at = 0; at < data.size() || (at == 0 && data.empty()); at += step) {
      stored += zstd_frame(data.substr(at, step));
      if (data.empty()) break;
    }
  } else {
    stored = data;
  }
  // offset_ still points at the place where this data is about to begin; it advances only after
  // the write.
  FileDef def{0, 0, data.size(), offset_, stored.size(), static_cast<uint8_t>(store)};
  out_.write(stored.data(), static_cast<std::streamsize>(stored.size()));
  offset_ += stored.size();
  return add_file(parent, std::move(name), def);
}

// Produces the content chunk by chunk through fill, so a large file never has to fit in memory.
// fill gets the buffer, the number of bytes wanted and their offset in the file. In contrast to
// file(), zstd output is one single frame.
uint32_t NupWriter::generated(uint32_t parent, std::string name, uint64_t size, Store store,
                              const Fill& fill) {
  const uint64_t start = offset_;
  std::string chunk(1 << 20, '\0');
  std::string packed(ZSTD_CStreamOutSize(), '\0');
  ZSTD_CCtx* cctx = store == Store::zstd ? ZSTD_createCCtx() : nullptr;
  if (cctx) check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1));
  auto emit = [&](const char* data, size_t n) {
    out_.write(data, static_cast<std::streamsize>(n));
    offset_ += n;
  };
  uint64_t at = 0;
  // The body runs once even for size 0, so that an empty zstd file still gets a complete frame.
  do {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - at));
    fill(chunk.data(), n, at);
    at += n;
    if (!cctx) {
      emit(chunk.data(), n);
      // In a do-while loop, continue goes to the condition, so stored files end at the right size
      // too.
      continue;
    }
    // at has already advanced past this chunk, so reaching size marks it as the last one, which
    // closes the frame.
    ZSTD_EndDirective mode = at == size ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer in{chunk.data(), n, 0};
    size_t left = 0;
    // One call may not be enough, because packed can fill up. Within the file the loop ends when
    // the input is consumed; at its end it goes on until zstd reports that nothing is left to
    // flush.
    do {
      ZSTD_outBuffer o{packed.data(), packed.size(), 0};
      left = ZSTD_compressStream2(cctx, &o, &in, mode);
      check(left);
      emit(packed.data(), o.pos);
    } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
  } while (at < size);
  // Freeing a null context is allowed, so stored files need no special case.
  ZSTD_freeCCtx(cctx);
  FileDef def{0, 0, size, start, offset_ - start, static_cast<uint8_t>(store)};
  return add_file(parent, std::move(name), def);
}

void NupWriter::content(Kind kind, uint64_t title_id, uint32_t version, uint32_t root,
                        uint32_t exefs, uint32_t romfs) {
  contents_.push_back({title_id, root, exefs, romfs, version, static_cast<uint8_t>(kind)});
}

// Call this once, after everything has been added: child references can be numbered only when the
// number of folders is final.
Layout NupWriter::finish() {
  const uint64_t folder_count = folders_.size();
  std::string children;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const FolderDef& f : folders_) {
    // A folder's children are a range in one common list of four-byte entries, given as first
    // index and count.
    ranges.emplace_back(static_cast<uint32_t>(children.size() / 4),
                        static_cast<uint32_t>(f.children.size()));
    // Folders and files share one numbering, with files after all folders: with 9 folders, file 2
    // is written as 11. Raw values are written as they are.
    for (const ChildRef& c : f.children)
      put(children, c.kind == ChildRef::file ? folder_count + c.value : c.value, 4);
  }

  std::string records;
  // A content record takes 64 bytes, with the kind at offset 24. A folder record takes 24, with
  // the child range at 8 and 12. A file record takes 80, with size at 8, data offset at 16, stored
  // size at 24 and method at 64. The damage cases patch these positions.
  for (const ContentDef& c : contents_) {
    put(records, c.title_id, 8);
    put(records, c.root, 4);
    put(records, c.exefs, 4);
    put(records, c.romfs, 4);
    put(records, c.version, 4);
    put(records, c.kind, 1);
    zeros(records, 39);
  }
  for (size_t i = 0; i < folders_.size(); ++i) {
    put(records, folders_[i].name_offset, 4);
    put(records, folders_[i].name_length, 4);
    put(records, ranges[i].first, 4);
    put(records, ranges[i].second, 4);
    zeros(records, 8);
  }
  for (const FileDef& f : files_) {
    put(records, f.name_offset, 4);
    put(records, f.name_length, 4);
    put(records, f.size, 8);
    put(records, f.data_offset, 8);
    put(records, f.stored_size, 8);
    zeros(records, 32);
    put(records, f.method, 1);
    zeros(records, 15);
  }

  std::string toc = "TOC\x01";
  put(toc, contents_.size(), 4);
  put(toc, folders_.size(), 8);
  put(toc, files_.size(), 8);
  // The string table comes last, after the 48 fixed bytes, the records and the child list; its
  // offset counts from the start of the table of contents.
  put(toc, 48 + records.size() + children.size(), 8);
  put(toc, strings_.size(), 8);
  zeros(toc, 8);
  toc += records;
  toc += children;
  toc += strings_;

  Layout layout;
  layout.toc_offset = offset_;
  layout.toc_size = toc.size();
  layout.file_size = offset_ + toc.size();
  layout.contents = contents_.size();
  layout.folders = folders_.size();
  layout.files = files_.size();
  layout.children = children.size() / 4;
  out_.write(toc.data(), static_cast<std::streamsize>(toc.size()));

  // The table's offset lands at byte 8, its size at 16, the file size at 64, the feature flags at
  // 76 and the id at 80. Together the fields fill the 128 bytes reserved by the constructor.
  std::string header = "NUP\x01";
  zeros(header, 4);
  put(header, layout.toc_offset, 8);
  put(header, layout.toc_size, 8);
  zeros(header, 40);
  put(header, layout.file_size, 8);
  zeros(header, 8);  // not read, then the feature flags
  header.append(reinterpret_cast<const char*>(id_.data()), id_.size());
  zeros(header, 32);
  out_.seekp(0);
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));
  // Closing flushes the buffer, so the test below also catches a write that failed only now, as on
  // a full disk.
  out_.close();
  if (!out_) throw std::runtime_error("cannot write " + path_.string());
  return layout;
}

void patch(const fs::path& file, uint64_t offset, std::string_view bytes) {
  // Opening for reading and writing without truncation keeps the rest of the package.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot patch " + file.string());
}

void patch_u8(const fs::path& file, uint64_t offset, uint8_t value) {
  std::string b;
  put(b, value, 1);
  patch(file, offset, b);
}

void patch_u32(const fs::path& file, uint64_t offset, uint32_t value) {
  std::string b;
  put(b, value, 4);
  patch(file, offset, b);
}

void patch_u64(const fs::path& file, uint64_t offset, uint64_t value) {
  std::string b;
  put(b, value, 8);
  patch(file, offset, b);
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tavo::nup::testing
