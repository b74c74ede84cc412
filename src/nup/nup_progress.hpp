#pragma once
// The unpack's progress: the nup-progress payload and the gate that lets about one event per
// percent of the bytes through.
#include <cstdint>
#include <functional>
#include <string>

#include "main/json.hpp"

namespace tavo::nup {

struct NupProgress {
  uint64_t done = 0;   // bytes unpacked so far
  uint64_t total = 0;  // bytes to unpack
  std::string file;    // the file about to be written; empty in the last event
};

inline Json to_json(const NupProgress& p) {
  return Json{{"done", p.done}, {"total", p.total}, {"file", p.file}};
}

class ProgressGate {
 public:
  using Sink = std::function<void(const NupProgress&)>;
  explicit ProgressGate(Sink sink) : sink_(std::move(sink)) {}

  // Passes an event on when it is the last (done == total), when the total is 0, or when at
  // least a hundredth of the total has been unpacked since the last event passed.
  void emit_nup_progress(uint64_t done, uint64_t total, const std::string& file);

 private:
  Sink sink_;
  uint64_t last_ = 0;
};

}  // namespace tavo::nup
