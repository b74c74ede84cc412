// The code-hosting service's answer to the release query, and version texts: the input is the
// answer's bytes, and also read as a version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/release.hpp"

using namespace tavo::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_release_list(text);
  (void)parse_version(text);
  return 0;
}
