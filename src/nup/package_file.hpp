#pragma once
// The package opened for reading: its length, seeks and reads in the caller's buffer, with the
// system's error text on failure. Only a regular file opens: a pipe or a device is refused at
// once instead of blocking the thread that reads it.
#include <cstdint>
#include <filesystem>

#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo::nup {

namespace fs = std::filesystem;

class PackageFile {
 public:
  // Opens the file; the error is the system's text, or "not a regular file".
  static Result<PackageFile> open(const fs::path& path);

  // The file's length; the error is the system's text.
  Result<uint64_t> length() const { return file_.size(); }
  Status seek(uint64_t offset) { return file_.seek(offset); }
  // Reads up to size bytes; fewer only at the end of the file.
  Result<size_t> read(void* buffer, size_t size) { return file_.read(buffer, size); }

 private:
  explicit PackageFile(platform::InFile file) : file_(std::move(file)) {}
  platform::InFile file_;
};

}  // namespace tavo::nup
