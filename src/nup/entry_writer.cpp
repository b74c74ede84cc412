/*
 * Unpacks one package entry to disk through reused buffers. write opens the target, positions the
 * package at the entry's data and picks the plain copy or the decompressor; both push their output
 * through a Sink that counts it against the declared size. Too much output is refused before it is
 * written, and too little is found by comparing the totals at the end. An error leaves the target
 * partly written. The buffers, decoder and package position are shared between calls, so one
 * writer handles one entry at a time.
 */
#include "nup/entry_writer.hpp"

#include <zstd.h>

#include <algorithm>

#include "main/format.hpp"
#include "platform/platform.hpp"

namespace tavo::nup {

// Creating the context can fail and leave ctx null; decompress reports that, and freeing null does
// nothing.
struct EntryWriter::Decoder {
  Decoder() : ctx(ZSTD_createDCtx()) {}
  ~Decoder() { ZSTD_freeDCtx(ctx); }
  ZSTD_DCtx* ctx;
};

// The file being written, counting its bytes against the declared size.
class EntryWriter::Sink {
 public:
  Sink(platform::OutFile file, uint64_t size) : file_(std::move(file)), size_(size) {}
  // The subtraction cannot wrap as long as callers check each block against room() before writing
  // it.
  uint64_t room() const { return size_ - written_; }
  uint64_t written() const { return written_; }
  Status write(const char* data, size_t n) {
    Status ok = file_.write_all(data, n);
    // Bytes count only after a successful write.
    if (ok) written_ += n;
    return ok;
  }
  Status close() { return file_.close(); }

 private:
  platform::OutFile file_;
  uint64_t size_;
  uint64_t written_ = 0;
};

namespace {

Error wrong_size(const std::string& name) {
  return fail(fill("{} has the wrong size after unpacking.", {name}));
}

Error undecodable(const std::string& name, const char* why) {
  return fail(fill("{} could not be decompressed: {}", {name, why}));
}

}  // namespace

EntryWriter::EntryWriter(PackageFile& package)
    : package_(package),
      in_(kStreamBuffer),
      out_(kStreamBuffer),
      decoder_(std::make_unique<Decoder>()) {}

// Defined here because the unique_ptr needs the complete Decoder type to destroy it.
EntryWriter::~EntryWriter() = default;

Status EntryWriter::write(const FileRecord& record, const std::string& name,
                          const fs::path& target) {
  auto cannot_write = [&](const std::string& why) {
    return fail(fill("cannot write {}: {}", {platform::path_text(target), why}));
  };
  auto file = platform::OutFile::create_no_follow(target);
  if (!file) return cannot_write(file.error());
  Sink out(std::move(file.value()), record.size);
  // An empty entry still creates its file, but the package is neither positioned nor read.
  if (record.size > 0) {
    if (Status at = package_.seek(record.data_offset); !at) return at;
    Status copied = record.method == static_cast<uint8_t>(Method::zstd)
                        ? decompress(record, name, out)
                        : copy_stored(record, name, out);
    if (!copied) return copied;
    // Catches data that ended early, which both copy routines let through without an error.
    if (out.written() != record.size) return wrong_size(name);
  }
  if (Status closed = out.close(); !closed) return cannot_write(closed.error());
  return {};
}

Status EntryWriter::copy_stored(const FileRecord& record, const std::string& name, Sink& out) {
  uint64_t remaining = record.stored_size;
  while (remaining > 0) {
    auto got = package_.read(in_.data(), static_cast<size_t>(std::min<uint64_t>(remaining, in_.size())));
    if (!got) return std::move(got).take_error();
    // The package ended before stored_size bytes came; the total check in write reports the
    // shortfall.
    if (*got == 0) break;
    if (*got > out.room()) return wrong_size(name);
    if (Status w = out.write(in_.data(), *got); !w) return w;
    remaining -= *got;
  }
  return {};
}

Status EntryWriter::decompress(const FileRecord& record, const std::string& name, Sink& out) {
  ZSTD_DCtx* ctx = decoder_->ctx;
  if (!ctx) return undecodable(name, "out of memory");
  // Clears what an earlier entry may have left in the middle of a frame, while the context's
  // memory is reused.
  ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
  uint64_t remaining = record.stored_size;
  size_t hint = 0;       // 0: the last frame has ended and everything is flushed
  bool started = false;
  while (remaining > 0) {
    auto got = package_.read(in_.data(), static_cast<size_t>(std::min<uint64_t>(remaining, in_.size())));
    if (!got) return std::move(got).take_error();
    if (*got == 0) break;
    remaining -= *got;
    ZSTD_inBuffer in{in_.data(), *got, 0};
    bool full = false;
    do {
      // One byte of room past the declared size is enough to see that the data runs over,
      // and nothing past it reaches the disk.
      uint64_t room = out.room();
      // With 10 bytes of room the cap is 11, so an 11th byte reveals the excess. With no room left
      // it is 1, which still lets the decoder finish the frame.
      size_t cap = room >= out_.size() ? out_.size() : static_cast<size_t>(room) + 1;
      ZSTD_outBuffer chunk{out_.data(), cap, 0};
      hint = ZSTD_decompressStream(ctx, &chunk, &in);
      started = true;
      if (ZSTD_isError(hint)) return undecodable(name, ZSTD_getErrorName(hint));
      if (chunk.pos > room) return wrong_size(name);
      if (Status w = out.write(out_.data(), chunk.pos); !w) return w;
      // A full output buffer may mean that the decoder holds more, so the loop goes on even with
      // all input used up, unless hint 0 says the frame is done. Input left after a finished frame
      // starts the next one.
      full = chunk.pos == chunk.size;
    } while (in.pos < in.size || (full && hint != 0));
  }
  // Data that stops inside a frame is an error even if the size already matches. When nothing was
  // read, the size check decides.
  if (started && hint != 0) return undecodable(name, "incomplete frame");
  return {};
}

}  // namespace tavo::nup
