#pragma once
// The system tools every network and archive step starts: curl for the release list and every
// download, tar for the archives.
#include <filesystem>
#include <string>
#include <vector>

#include "main/hosting.hpp"
#include "platform/platform.hpp"

namespace tavo::update {

// The path of a system tool given by its Windows file name (see platform::system_tool_path).
std::filesystem::path system_tool_path(const std::string& windows_name);

// The common start of every curl run: --fail --location --silent --show-error --user-agent
// tavo-launcher, no console window, below-normal priority. Callers append their own arguments.
platform::ProcessSpec curl_command();

// The value of curl's --proto and --proto-redir: the schemes of the hosting addresses, so the
// product speaks only https ("=https") and no address can reach another scheme.
std::string allowed_protocols(const HostingAddresses& hosting);

// What goes at the end of a curl command line for one address: no URL globbing, only the
// allowed schemes (also after a redirect), and the address after "--", so that no text of it
// can be read as an option.
std::vector<std::string> curl_url_arguments(const std::string& url, const HostingAddresses& hosting);

// The file name of a process's program, as messages name the tool ("curl" here, "curl.exe" on
// Windows).
std::string tool_name(const platform::ProcessSpec& spec);

}  // namespace tavo::update
