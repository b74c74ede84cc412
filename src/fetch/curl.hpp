#pragma once
// curl, for the release list and every download: the common start of its command lines, what
// ends each of them, and the download loop with progress and cancel.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/tool_run.hpp"
#include "main/hosting.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo::fetch {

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

// The sentence for a curl run that failed with exit code `code`: `lead` ("Could not reach
// GitHub: ", "The download failed: ") followed by what curl said of its last attempt, once (with
// --retry it says it again for every attempt), as one sentence; when the code means that no
// connection could be made or kept (a name that does not resolve, a refused connection, a
// time-out), a second sentence asks the user to check the internet connection.
std::string curl_failure(std::string_view lead, int code, std::string_view err);

// curl fetching `url` into `part`.
platform::ProcessSpec download_command(const std::string& url, const std::filesystem::path& part,
                                       const HostingAddresses& hosting);

// Watches a started download into `part` to its end. `progress` hears the partial file's size
// every pass; a non-zero exit is curl_failure("The download failed: ", ...). Once `cancel` is set,
// curl is ended with its tree and the result is `cancelled`. Leaves `part` where it is.
Status follow_download(RunningTool& curl, const std::filesystem::path& part, const std::atomic<bool>& cancel,
                       std::string_view cancelled, const std::function<void(uint64_t)>& progress);

}  // namespace tavo::fetch
