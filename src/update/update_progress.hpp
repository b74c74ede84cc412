#pragma once
// How the update worker reports: every change of the status is made under the status mutex and
// sent as update-status after the mutex is released.
#include <cstdint>
#include <functional>
#include <string>

#include "main/result.hpp"
#include "update/update_state.hpp"

namespace tavo::update {

class UpdateReporter {
 public:
  using Emit = std::function<void(const UpdateStatus&)>;
  UpdateReporter(Shared& shared, Emit emit) : shared_(shared), emit_(std::move(emit)) {}

  Shared& shared() { return shared_; }
  // Replaces the whole status, then sends it.
  void replace(UpdateStatus status);
  // Sends a copy; a failure to send is ignored.
  void send(const UpdateStatus& status);

 private:
  Shared& shared_;
  Emit emit_;
};

// State "running" with this phase, progress and message; the version and the verdict stay.
void set_update_progress(UpdateReporter& reporter, std::string phase, uint64_t done, uint64_t total,
                         std::string message);
// "Update cancelled." once the cancel flag is set.
Status bail_if_update_cancelled(const Shared& shared);

}  // namespace tavo::update
