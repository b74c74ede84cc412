#include "ini/write_target.hpp"

#include <system_error>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"

namespace tavo {

namespace fs = std::filesystem;

Result<fs::path> write_target(const fs::path& file) {
  fs::path at = file;
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (fs::symlink_status(at, ec).type() != fs::file_type::symlink || ec) break;
    if (hops == kLinkHops)
      return fail(fill("{} is a link that leads through more than {} links, so the launcher leaves it as it is. "
                       "Replace the link with the file it leads to and try again.",
                       {platform::path_text(file), std::to_string(kLinkHops)}));
    fs::path to = fs::read_symlink(at, ec);
    if (ec)
      return fail(fill("cannot read the link {}: {}", {platform::path_text(at), platform::error_text(ec)}));
    at = to.is_absolute() ? std::move(to) : at.parent_path() / to;
  }
  // A link the library cannot see through (on Windows it cannot read where one leads): the file
  // the system opens through it. Where the system cannot tell either (a link that leads nowhere),
  // the write replaces the name itself, as a write to a plain file would.
  if (is_reparse_point(at))
    if (auto final = platform::final_path(at)) at = std::move(*final);
  if (at != file && !exists_no_follow(at) && !is_folder(at.parent_path()))
    return fail(fill("{} is a link to {}, whose folder does not exist, so the launcher leaves it as it is. Put the "
                     "folder back (or connect its drive), or remove the link, and try again.",
                     {platform::path_text(file), platform::path_text(at)}));
  return at;
}

Status follow_links(std::vector<FileWrite>& files) {
  for (FileWrite& file : files) {
    auto target = write_target(file.target);
    if (!target) return std::move(target).take_error();
    file.target = std::move(*target);
  }
  return {};
}

}  // namespace tavo
