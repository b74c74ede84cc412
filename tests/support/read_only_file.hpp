#pragma once
// A file made read-only and, where this system allows, unreplaceable as well (Linux: immutable;
// see unreplaceable.hpp), so no one can open it for writing; made writable again when the scope
// ends, so the test's folder can go.
#include <filesystem>
#include <optional>

#include "support/temp_dir.hpp"
#include "support/unreplaceable.hpp"

namespace tavo::testing {

class ReadOnlyFile {
 public:
  // Makes `file` (empty when it is missing).
  explicit ReadOnlyFile(std::filesystem::path file) : file_(std::move(file)) {
    if (!present(file_)) write_text(file_, "");
    namespace fs = std::filesystem;
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    unreplaceable_.emplace(file_);
    if (unreplaceable_->why_not()) unreplaceable_.reset();
  }
  ~ReadOnlyFile() {
    unreplaceable_.reset();
    std::error_code ec;
    std::filesystem::permissions(file_, std::filesystem::perms::owner_all, ec);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

 private:
  std::filesystem::path file_;
  std::optional<Unreplaceable> unreplaceable_;
};

}  // namespace tavo::testing
