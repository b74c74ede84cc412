#pragma once
// The record both upscaler downloads report through.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "main/json.hpp"

namespace tavo {

struct DownloadStatus {
  std::string state;
  std::string phase;
  uint64_t done = 0;
  uint64_t total = 0;
  std::string message;
};

inline Json to_json(const DownloadStatus& s) {
  return Json{{"state", s.state},
              {"phase", s.phase},
              {"done", s.done},
              {"total", s.total},
              {"message", s.message}};
}

// One download job's managed state: its status behind a mutex and a cancel flag.
struct DownloadShared {
  std::mutex mutex;
  DownloadStatus status;
  // The install folder of the run in progress, kept with the status so clean-up can leave it
  // alone while the run writes there.
  std::filesystem::path folder;
  std::atomic<bool> cancel{false};
};

}  // namespace tavo

namespace tavo::streamline {
struct Shared : DownloadShared {};
}  // namespace tavo::streamline
