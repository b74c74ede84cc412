// Serving the embedded front-end files: lookup by path and Brotli decompression.
#include <brotli/decode.h>

#include <array>

#include "shell/manifest.hpp"

namespace tavo::manifest {

const Asset* find_asset(std::string_view path) {
  // Beyond these two forms of the root, a path must match exactly, leading slash and case
  // included.
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : embedded_assets())
    if (asset.path == path) return &asset;
  return nullptr;
}

std::string asset_content(const Asset& asset) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return out;
  size_t available_in = asset.brotli.size();
  const uint8_t* next_in = asset.brotli.data();
  std::array<uint8_t, 65536> buffer{};
  // This value makes the loop run at least once. The whole input is handed over up front, so
  // success, an error or a request for more input each end it, and what was decoded by then is
  // returned.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // available_out is what stayed free, so only the filled part is appended.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  return out;
}

}  // namespace tavo::manifest
