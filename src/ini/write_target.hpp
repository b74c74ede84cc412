#pragma once
// Where a whole-file write of one of the play folder's files goes (drav.ini, controls.ini, the
// mod state files). The atomic write renames a new file over its target; done at the name of a
// symbolic link, that would put a plain file in the link's place, and the user's link (to a
// synced folder, say) would be gone without a word. So the write goes to the file the link
// leads to, beside which its temporary file is made.
#include <filesystem>
#include <vector>

#include "main/result.hpp"
#include "main/file_set.hpp"

namespace tavo {

// The most links one name may lead through, as the system allows.
inline constexpr int kLinkHops = 40;

// `file` itself when it is no link; else the file its links lead to (a relative link read from
// the link's own folder). A link to a file that is not there leads to a new file when the
// folder it names exists: a link made before its file is how the file is kept elsewhere. A link
// the library cannot read (on Windows) leads where the system's final path of it says; when the
// system cannot tell, the answer is `file` itself. Refused with a sentence, and nothing written:
// a link whose folder is not there (a moved folder, a drive that is not connected: creating
// folders through it would hide that) and a loop of links.
Result<std::filesystem::path> write_target(const std::filesystem::path& file);

// write_target of every file of a batch, before any is written; the first refusal ends it.
Status follow_links(std::vector<FileWrite>& files);

}  // namespace tavo
