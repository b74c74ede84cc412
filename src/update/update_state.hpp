/*
 * Holds the one status that a running update writes and the commands and the guard read, with its
 * JSON form for the front end.
 */
#pragma once
// The self-update's managed state.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "main/json.hpp"

namespace tavo::update {

struct UpdateStatus {
  std::string state;
  std::string phase;
  uint64_t done = 0;
  uint64_t total = 0;
  std::string message;
  std::string version;
  // Empty until a finished update has its verdict; sent as null.
  std::optional<bool> rebuild;
  std::string rebuild_reason;
};

inline Json to_json(const UpdateStatus& s) {
  return Json{{"state", s.state},       {"phase", s.phase},
              {"done", s.done},         {"total", s.total},
              {"message", s.message},   {"version", s.version},
              {"rebuild", s.rebuild ? Json(*s.rebuild) : Json(nullptr)},
              {"rebuild_reason", s.rebuild_reason}};
}

struct Shared {
  std::mutex mutex;
  UpdateStatus status;
  // Atomic, so it can be set and read without the mutex.
  std::atomic<bool> cancel{false};
};

}  // namespace tavo::update
