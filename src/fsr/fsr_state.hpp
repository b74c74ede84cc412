#pragma once
// The FSR download's managed state, of the same shape as the Streamline one.
#include "streamline/download_status.hpp"

namespace tavo::fsr {
struct Shared : DownloadShared {};
}  // namespace tavo::fsr
