#pragma once
// What the upscaler downloads check each file against is kept with the download sets; only the
// HTTP test shell hands in rows that replace a file's size and digest, for the files its
// loopback servers serve. The product starts with none. With them, the limit of a download of
// unknown size.
#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

struct ExpectedFile {
  std::string name;
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits, or empty: none known
};

// Where a download whose size is not known (a release that states none) stops: far above any
// package of the launcher, so only a body without end reaches it.
inline constexpr uint64_t kUnknownSizeLimit = uint64_t{2} << 30;  // 2 GiB

// Rows matched by file name within their set.
struct DownloadChecks {
  std::vector<ExpectedFile> dlss;
  std::vector<ExpectedFile> fsr;
  // Only tests lower it, so that a body without end reaches it soon.
  uint64_t unknown_size_limit = kUnknownSizeLimit;
};

}  // namespace tavo
