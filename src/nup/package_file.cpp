#include "nup/package_file.hpp"

#include <cerrno>
#include <system_error>

#include "platform/platform.hpp"

namespace tavo::nup {

namespace {

// The standard streams leave the reason of a failure in errno.
Error system_failure() {
  int code = errno != 0 ? errno : EIO;
  return fail(platform::error_text(std::error_code(code, std::generic_category())));
}

}  // namespace

Result<PackageFile> PackageFile::open(const fs::path& path) {
  auto in = std::make_unique<std::ifstream>();
  // Reads come in large blocks into the caller's buffer; a stream buffer would only copy.
  in->rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  in->open(path, std::ios::binary);
  if (!in->is_open()) return system_failure();
  return PackageFile(path, std::move(in));
}

Result<uint64_t> PackageFile::length() const {
  std::error_code ec;
  uint64_t size = fs::file_size(path_, ec);
  if (ec) return fail(platform::error_text(ec));
  return size;
}

Status PackageFile::seek(uint64_t offset) {
  in_->clear();
  errno = 0;
  in_->seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  if (in_->fail()) return system_failure();
  return {};
}

Result<size_t> PackageFile::read(void* buffer, size_t size) {
  errno = 0;
  in_->read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
  size_t got = static_cast<size_t>(in_->gcount());
  if (in_->bad()) return system_failure();
  // A short read at the end leaves eof set; clear it so the next seek starts afresh.
  if (got < size) in_->clear();
  return got;
}

}  // namespace tavo::nup
