#pragma once
// Whether a process has gone, as the tests look at it from outside.
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/platform.hpp"

namespace tavo::testing {

// Gone, or ended and waiting to be reaped by whoever adopted it (Linux: /proc).
inline bool process_gone(uint32_t pid) {
#ifdef _WIN32
  return !platform::process_alive(pid);
#else
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
#endif
}

}  // namespace tavo::testing
