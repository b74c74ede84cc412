/*
 * Builds the unpack command, judges how a finished run went, and looks through the unpacked tree
 * for anything but plain files and folders. The three steps share no state: the caller runs the
 * command and passes its exit code and standard error on.
 */
#include "fetch/tar.hpp"

#include "fetch/tool_run.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"

namespace tavo::fetch {

platform::ProcessSpec tar_extract_command(const std::filesystem::path& archive, const std::filesystem::path& stage) {
  platform::ProcessSpec spec;
  spec.program = system_tool_path("tar.exe");
  // The "m" leaves the archive's modification times unrestored.
  spec.args = {"-xmf", platform::path_text(archive), "-C", platform::path_text(stage), "--no-same-owner",
               "--no-same-permissions"};
  spec.no_window = true;
  spec.below_normal = true;
  return spec;
}

Status tar_outcome(int code, std::string_view err, std::string_view tool) {
  if (code == 0) return {};
  const std::string text = utf8_lossy(err);
  bool tolerated = false;
  bool other = false;
  for (std::string_view raw : split_lines(text)) {
    const std::string line = ascii_lower(trim_white(raw));
    // The closing "Error exit delayed" line only sums up earlier ones, so it counts neither way:
    // "Can't restore time" followed by it still passes, while a non-zero exit with no output
    // fails.
    if (line.empty() || line.find("error exit delayed") != std::string::npos) continue;
    if (line.find("can't restore time") != std::string::npos || line.find("cannot utime") != std::string::npos)
      tolerated = true;
    else
      other = true;
  }
  if (tolerated && !other) return {};
  const std::string said(trim_white(text));
  return fail("Unpacking failed: " + (said.empty() ? fill("{} exited with code {}.", {tool, std::to_string(code)}) : said));
}

Result<std::string> foreign_stage_entry(const std::filesystem::path& stage) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(stage, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Looks at the entry itself, since following a link would report its target's type.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    const bool plain = fs::is_regular_file(status) || fs::is_directory(status);
    if (!plain || platform::is_reparse_point(it->path())) return display_path(it->path().lexically_relative(stage));
  }
  // An error also ends the loop, so without this test an unreadable stage would pass as one with
  // no foreign entry.
  if (ec) return fail(platform::error_text(ec));
  return std::string();
}

}  // namespace tavo::fetch
