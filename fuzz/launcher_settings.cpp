// The launcher settings reader: the input is launcher.json's text. Whatever record it gives
// must come back unchanged from the text the launcher writes for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "main/config.hpp"
#include "main/json_read.hpp"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Config config = parse_config_text(text);
  if (parse_config_text(serialize_config(config)) != config) std::abort();
  // The save_config argument reader, on the same text as a command body.
  const Json value = json_read::parse_limited(text);
  if (!value.is_discarded()) (void)read_config_argument(value);
  return 0;
}
