#pragma once
// Whether the game must be built again after an update: it must when the recompiler's sources
// in zq4/ changed between the version moved aside into update/old and the one installed.
#include <filesystem>
#include <optional>
#include <string>

namespace tavo::update {

struct RebuildVerdict {
  std::optional<bool> rebuild;  // none: cannot tell
  std::string reason;

  bool operator==(const RebuildVerdict&) const = default;
};

// `install` is the launcher's folder, `play` the play folder that holds the built tavo.exe.
RebuildVerdict check_rebuild(const std::filesystem::path& install, const std::filesystem::path& play);

}  // namespace tavo::update
