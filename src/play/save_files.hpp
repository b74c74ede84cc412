#pragma once
// The save files as the saves page shows them: regular files below a folder, without the
// game's work files, its metadata files and anything reached through a link.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/json.hpp"

namespace tavo {

struct SaveFile {
  std::string rel;   // relative to the listed folder, components joined with '/'
  std::string name;  // the file name alone
  uint64_t size = 0;
  uint64_t modified = 0;  // Unix seconds; 0 when unknown or before 1970
};

Json to_json(const SaveFile& file);

// The game writes files in progress under names holding ".work."; they are never saves.
bool is_work_name(std::string_view name);

// Last write time in Unix seconds; 0 when it cannot be read or lies before 1970.
uint64_t file_mtime_secs(const std::filesystem::path& path);

// Files down to six folder levels below `folder`, work files and ".meta" files left out,
// sorted by `rel` in byte order.
std::vector<SaveFile> list_save_files(const std::filesystem::path& folder);

}  // namespace tavo
