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
#include "main/download_limit.hpp"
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

// What ends a download early.
struct DownloadLimits {
  uint64_t size = 0;       // the expected size: an answer that says or sends more ends it (0: not known)
  int stall_seconds = 60;  // less than 1 KiB/s for this long ends it, and no retry follows
  uint64_t unknown_size_limit = kUnknownSizeLimit;  // ends a download of unknown size (size 0)
};

// curl fetching `url` into `part`: retried after a failure that came quickly, never after a
// stall; refused at once when the answer says it is larger than `limits.size` (or, with size 0,
// than `limits.unknown_size_limit`).
platform::ProcessSpec download_command(const std::string& url, const std::filesystem::path& part,
                                       const HostingAddresses& hosting, const DownloadLimits& limits = {});

// Watches a started download into `part` to its end. `progress` hears the partial file's size
// every pass; a non-zero exit is curl_failure("The download failed: ", ...). Once `cancel` is set,
// curl is ended with its tree and the result is `cancelled`; once more than `limits.size` bytes
// have arrived, curl is ended the same way and the result is size_mismatch_text; with size 0,
// more than `limits.unknown_size_limit` ends it with unknown_size_text. Leaves `part` where it is.
Status follow_download(RunningTool& curl, const std::filesystem::path& part, const std::atomic<bool>& cancel,
                       std::string_view cancelled, const std::function<void(uint64_t)>& progress,
                       const DownloadLimits& limits);

// "The download has <actual> bytes, expected <expected>. Try again."
std::string size_mismatch_text(uint64_t actual, uint64_t expected);
// "The download is larger than <limit> MiB, far more than expected, so it was stopped."
std::string unknown_size_text(uint64_t limit);

}  // namespace tavo::fetch
