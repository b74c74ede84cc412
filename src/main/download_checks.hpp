#pragma once
// What the upscaler downloads check each file against is kept with the download sets; only the
// HTTP test shell hands in rows that replace a file's size and digest, for the files its
// loopback servers serve. The product starts with none.
#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

struct ExpectedFile {
  std::string name;
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits, or empty: none known
};

// Rows matched by file name within their set.
struct DownloadChecks {
  std::vector<ExpectedFile> dlss;
  std::vector<ExpectedFile> fsr;
};

}  // namespace tavo
