/*
 * Builds the command lines for curl and tar and inspects what an unpacked archive left on disk.
 * The command functions start nothing; they return a ProcessSpec for the caller to extend and run.
 * A curl line is made in two halves, curl_command at the front and curl_url_arguments at the very
 * end, with the caller's options in between.
 */
#include "update/system_tools.hpp"

#include "main/system_helpers.hpp"

namespace tavo::update {

std::filesystem::path system_tool_path(const std::string& windows_name) {
  return platform::system_tool_path(windows_name);
}

platform::ProcessSpec curl_command() {
  platform::ProcessSpec spec;
  spec.program = system_tool_path("curl.exe");
  spec.args = {"--fail", "--location", "--silent", "--show-error", "--user-agent", "tavo-launcher"};
  spec.no_window = true;
  spec.below_normal = true;
  return spec;
}

// One plain http base among the three opens http for every request: the result is then
// "=http,https". The leading "=" makes curl permit exactly the listed schemes instead of adding to
// its defaults.
std::string allowed_protocols(const HostingAddresses& hosting) {
  bool http = false;
  for (const std::string* base : {&hosting.api_base, &hosting.web_base, &hosting.raw_base})
    http = http || base->starts_with("http://");
  return http ? "=http,https" : "=https";
}

std::vector<std::string> curl_url_arguments(const std::string& url, const HostingAddresses& hosting) {
  const std::string schemes = allowed_protocols(hosting);
  // --proto covers the first request and --proto-redir the redirects that --location follows, so
  // both are needed.
  return {"--globoff", "--proto", schemes, "--proto-redir", schemes, "--", url};
}

platform::ProcessSpec tar_extract_command(const std::filesystem::path& archive, const std::filesystem::path& stage) {
  platform::ProcessSpec spec;
  spec.program = system_tool_path("tar.exe");
  // The m in -xmf gives unpacked files the time of unpacking instead of the times stored in the
  // archive.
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
    // symlink_status describes a link itself, not its target, so a link to a regular file is not
    // mistaken for one.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    const bool plain = fs::is_regular_file(status) || fs::is_directory(status);
    if (!plain || platform::is_reparse_point(it->path())) return display_path(it->path().lexically_relative(stage));
  }
  // An error while walking also ends the loop, so it is checked here before an empty result may
  // mean that nothing foreign was found.
  if (ec) return fail(platform::error_text(ec));
  return std::string();
}

std::string tool_name(const platform::ProcessSpec& spec) { return platform::path_text(spec.program.filename()); }

}  // namespace tavo::update
