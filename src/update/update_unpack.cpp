#include "update/update_unpack.hpp"

#include <vector>

#include "fetch/tar.hpp"
#include "fetch/tool_run.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"

namespace tavo::update {
namespace fs = std::filesystem;

std::array<std::string, 4> package_files() {
  return {platform::program_file_name("tavo-launcher.exe"), "runtime/zq4_rt.dll", "engine/tavo_setup.py",
          "tools/python/python.exe"};
}

Status check_stage(const fs::path& stage) {
  auto odd = fetch::foreign_stage_entry(stage);
  if (!odd) return std::move(odd).take_error();
  if (!odd->empty())
    return fail(fill("Unpacking failed: the package holds {}, which is neither a plain file nor a folder.", {*odd}));
  return {};
}

Result<fs::path> package_root(const fs::path& stage) {
  const auto names = package_files();
  fs::path root = stage;
  if (!is_file(stage / names[0])) {
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(stage, ec), end;
    for (; !ec && it != end; it.increment(ec))
      if (fs::is_directory(it->symlink_status(ec))) folders.push_back(it->path());
    if (ec) return fail(platform::error_text(ec));
    // With no folder or several there is no telling which is the package.
    if (folders.size() != 1) return fail("The package does not have the expected layout.");
    root = folders.front();
  }
  for (const std::string& name : names)
    if (!is_file(root / fs::path(name).make_preferred())) return fail(fill("The package is missing {}.", {name}));
  return root;
}

Result<fs::path> unpack_update(UpdateReporter& reporter, const fs::path& archive, const fs::path& stage) {
  set_update_progress(reporter, "unpack", 0, 0, "Unpacking");
  std::error_code ec;
  if (exists_no_follow(stage)) {
    Status cleared = platform::remove_tree(stage);
    if (!cleared) return fail(fill("cannot clear {}: {}", {platform::path_text(stage), cleared.error()}));
  }
  fs::create_directories(stage, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(stage), platform::error_text(ec)}));

  const platform::ProcessSpec spec = fetch::tar_extract_command(archive, stage);
  auto run = fetch::run_tool(spec);
  if (!run) return fail(fill("cannot run {}: {}", {fetch::tool_name(spec), run.error()}));
  if (Status unpacked = fetch::tar_outcome(run->code, run->err, fetch::tool_name(spec)); !unpacked) return std::move(unpacked).take_error();
  if (Status plain = check_stage(stage); !plain) return std::move(plain).take_error();
  return package_root(stage);
}

}  // namespace tavo::update
