/*
 * Opens a package through the platform layer and passes its error on unchanged.
 */
#include "nup/package_file.hpp"

namespace tavo::nup {

Result<PackageFile> PackageFile::open(const fs::path& path) {
  auto file = platform::InFile::open_regular(path);
  if (!file) return std::move(file).take_error();
  return PackageFile(std::move(*file));
}

}  // namespace tavo::nup
