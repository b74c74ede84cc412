#pragma once
// The package opened for reading: its length, seeks and reads in the caller's buffer, with the
// system's error text on failure.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "main/result.hpp"

namespace tavo::nup {

namespace fs = std::filesystem;

class PackageFile {
 public:
  // Opens the file; the error is the system's text.
  static Result<PackageFile> open(const fs::path& path);

  // The file's length as the file system reports it; the error is the system's text.
  Result<uint64_t> length() const;
  Status seek(uint64_t offset);
  // Reads up to size bytes; fewer only at the end of the file.
  Result<size_t> read(void* buffer, size_t size);

 private:
  PackageFile(fs::path path, std::unique_ptr<std::ifstream> in)
      : path_(std::move(path)), in_(std::move(in)) {}
  fs::path path_;
  std::unique_ptr<std::ifstream> in_;
};

}  // namespace tavo::nup
