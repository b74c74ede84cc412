#pragma once
// Unpacks a .nup package into the unpack folder in the dump layout: base/, updates/<version>/
// and dlc/<title id>/, each with exefs/ and romfs/, and the .nup_done marker written last.
// The whole table of contents and every folder tree are checked before the folder is cleared,
// and only a folder of the launcher's own names is ever cleared.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "main/result.hpp"
#include "nup/nup_progress.hpp"

namespace tavo::nup {

namespace fs = std::filesystem;

inline constexpr std::string_view kUnpackJob = "unpacking the .nup";
inline constexpr const char* kMarkerName = ".nup_done";
// The last names of the folders the launcher unpacks into (see unpack_folder); no other folder
// is ever cleared.
inline constexpr std::string_view kUnpackFolderNames[] = {"tavo-nup", "nup_dump"};

struct UnpackHooks {
  // Receives the nup-progress events, already thinned to about one per percent.
  std::function<void(const NupProgress&)> progress;
  // The free-space test, run first and only when the unpack folder holds no marker file.
  std::function<Status(const fs::path& folder, uint64_t bytes_needed, std::string_view job)>
      check_space;
  // Called just before the unpack folder is cleared; its error ends the unpack with nothing
  // deleted (the game may be reading that folder).
  std::function<Status()> before_clear;
};

// The space an unpack of this package needs: its length / 100 * 115, at least 1 GiB; 40 GiB
// when the length cannot be read.
uint64_t nup_space_needed(const fs::path& package);

// Whether `path` lies inside (or is) `folder`, after resolving links and relative parts.
bool path_inside(const fs::path& path, const fs::path& folder);

// Unpacks `package` into `unpack`; answers the unpack folder. A package whose marker the
// folder already holds is reused at once, with no progress and no space test.
Result<fs::path> unpack_nup(const fs::path& package, const fs::path& unpack,
                            const UnpackHooks& hooks);

}  // namespace tavo::nup
