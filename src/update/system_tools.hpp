#pragma once
// The system tools every network and archive step starts: curl for the release list and every
// download, tar for the archives.
#include <filesystem>
#include <string>
#include <vector>

#include "main/hosting.hpp"
#include "main/result.hpp"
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

// tar unpacking `archive` into `stage`, never taking owners or permission bits from it (also
// when running as root). Callers may append the member names to unpack.
platform::ProcessSpec tar_extract_command(const std::filesystem::path& archive, const std::filesystem::path& stage);

// The first entry below an unpacked stage that is not a regular file or a real folder (a link,
// a junction, a device), as a path relative to the stage; empty when there is none. Fails with
// the system's text when the stage cannot be read.
Result<std::string> foreign_stage_entry(const std::filesystem::path& stage);

// The file name of a process's program, as messages name the tool ("curl" here, "curl.exe" on
// Windows).
std::string tool_name(const platform::ProcessSpec& spec);

}  // namespace tavo::update
