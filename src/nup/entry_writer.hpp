#pragma once
// Streams one file of the package to disk, stored or zstd-compressed, through two fixed 1 MiB
// buffers. Output is capped at the file's declared size as it is written.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/result.hpp"
#include "nup/nup_format.hpp"
#include "nup/package_file.hpp"

namespace tavo::nup {

inline constexpr size_t kStreamBuffer = 1 << 20;

class EntryWriter {
 public:
  explicit EntryWriter(PackageFile& package);
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // Creates or truncates `target` and fills it with the file's bytes. The record has passed
  // the tree walk's checks (bounds, method).
  Status write(const FileRecord& record, const std::string& name, const fs::path& target);

 private:
  struct Decoder;
  class Sink;
  Status copy_stored(const FileRecord& record, const std::string& name, Sink& out);
  Status decompress(const FileRecord& record, const std::string& name, Sink& out);

  PackageFile& package_;
  std::vector<char> in_;
  std::vector<char> out_;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace tavo::nup
