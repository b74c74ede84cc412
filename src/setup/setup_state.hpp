#pragma once
// The setup job's managed state: its status, the last log lines, the build process id and the
// cancel flag.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "main/json.hpp"

namespace tavo::setup {

struct SetupStatus {
  std::string state;  // empty (none since start), running, done, cancelled or error
  std::string step;
  uint64_t done = 0;
  uint64_t total = 0;
  std::string message;
};

inline Json to_json(const SetupStatus& s) {
  return Json{{"state", s.state},
              {"step", s.step},
              {"done", s.done},
              {"total", s.total},
              {"message", s.message}};
}

struct Shared {
  std::mutex status_mutex;
  SetupStatus status;
  std::mutex log_mutex;
  std::deque<std::string> log;
  std::atomic<uint32_t> pid{0};  // 0: no build process runs
  // Held while the stored id is used to end the build's tree, and while the worker clears it
  // before reaping the process: an id is never used once the system may give it to another.
  std::mutex pid_mutex;
  std::atomic<bool> cancel{false};
  // A .nup import is unpacking: one at a time in this process (the lock file keeps others out).
  std::atomic<bool> unpacking{false};
};

}  // namespace tavo::setup
