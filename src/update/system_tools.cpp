#include "update/system_tools.hpp"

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

std::string allowed_protocols(const HostingAddresses& hosting) {
  bool http = false;
  for (const std::string* base : {&hosting.api_base, &hosting.web_base, &hosting.raw_base})
    http = http || base->starts_with("http://");
  return http ? "=http,https" : "=https";
}

std::vector<std::string> curl_url_arguments(const std::string& url, const HostingAddresses& hosting) {
  const std::string schemes = allowed_protocols(hosting);
  return {"--globoff", "--proto", schemes, "--proto-redir", schemes, "--", url};
}

std::string tool_name(const platform::ProcessSpec& spec) { return platform::path_text(spec.program.filename()); }

}  // namespace tavo::update
