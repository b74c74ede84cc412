#include "fetch/tar.hpp"

#include "fetch/tool_run.hpp"
#include "main/system_helpers.hpp"

namespace tavo::fetch {

platform::ProcessSpec tar_extract_command(const std::filesystem::path& archive, const std::filesystem::path& stage) {
  platform::ProcessSpec spec;
  spec.program = system_tool_path("tar.exe");
  spec.args = {"-xmf", platform::path_text(archive), "-C", platform::path_text(stage), "--no-same-owner",
               "--no-same-permissions"};
  spec.no_window = true;
  spec.below_normal = true;
  return spec;
}

Result<std::string> foreign_stage_entry(const std::filesystem::path& stage) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(stage, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    const bool plain = fs::is_regular_file(status) || fs::is_directory(status);
    if (!plain || platform::is_reparse_point(it->path())) return display_path(it->path().lexically_relative(stage));
  }
  if (ec) return fail(platform::error_text(ec));
  return std::string();
}

}  // namespace tavo::fetch
