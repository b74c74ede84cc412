#pragma once
// The settings page's view of the runtime's two ini files in the play folder: every value of
// both, and a batch of changes applied through the format-preserving editor, so hand edits,
// comments and unknown keys survive. The front end decides which keys it shows and writes.
#include <string>
#include <vector>

#include "main/file_set.hpp"
#include "main/json.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {

class CommandTable;

// One change: `file` is "game" (drav.ini) or "controls" (controls.ini); any other is ignored.
struct Edit {
  std::string file;
  std::string section;
  std::string key;
  std::string value;
};

// The edits argument: a list of {file, section, key, value} objects or of four-text lists.
Result<std::vector<Edit>> read_edits(const Json& value);

Result<Json> read_settings(const Site& site);
Status write_settings(const Site& site, const std::vector<Edit>& edits);
// The same with the renames of its write made by `rename` (a test's, which can stop between two).
Status write_settings(const Site& site, const std::vector<Edit>& edits, const RenameFn& rename);

void register_settings_commands(CommandTable& table, std::function<Site()> site = Site::current);

}  // namespace tavo
