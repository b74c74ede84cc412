/*
 * Holds back progress events until enough bytes have passed since the last one sent.
 */
#include "nup/nup_progress.hpp"

namespace tavo::nup {

void ProgressGate::emit_nup_progress(uint64_t done, uint64_t total, const std::string& file) {
  // Below 100 bytes total / 100 is 0, so nothing is held back.
  if (total != 0 && done != total && done - last_ < total / 100) return;
  last_ = done;
  if (sink_) sink_(NupProgress{done, total, file});
}

}  // namespace tavo::nup
