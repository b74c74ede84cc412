#pragma once
// The two install layouts, laid out for real in a temporary folder.
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace tavo::testing {

// Marks `folder` as a checkout of the recompilation project.
inline void make_checkout(const std::filesystem::path& folder) {
  write_text(folder / "zq4" / "recomp" / "zq4do2" / "config.py", "");
  write_text(folder / "third_party" / "pylk-recomp" / "runtime" / "CMakeLists.txt", "");
}

// Makes `folder` a release package: the launcher's folder with its own Python.
inline void make_release_package(const std::filesystem::path& folder) {
  write_text(folder / "tools" / "python" / "python.exe", "");
}

// `depth` folders below `root`: root/d1/d2/...
inline std::filesystem::path nested(const std::filesystem::path& root, int depth) {
  std::filesystem::path folder = root;
  for (int i = 1; i <= depth; ++i) folder /= "d" + std::to_string(i);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace tavo::testing
