#pragma once
// Waiting in tests for a change to happen, with a generous bound.
#include <chrono>
#include <thread>

namespace tavo::testing {

// Polls until `done` holds or the limit has passed.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavo::testing
