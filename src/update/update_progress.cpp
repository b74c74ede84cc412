/*
 * Writes the worker's status under the mutex and hands a copy to the emit callback once it is
 * unlocked. A callback may thus take the mutex itself, as update_status does, without deadlock.
 */
#include "update/update_progress.hpp"

namespace tavo::update {

void UpdateReporter::replace(UpdateStatus status) {
  {
    std::lock_guard lock(shared_.mutex);
    shared_.status = status;
  }
  send(status);
}

void UpdateReporter::send(const UpdateStatus& status) {
  try {
    if (emit_) emit_(status);
  } catch (...) {
    // A lost event is not the update's failure: the page reads the status again.
  }
}

void set_update_progress(UpdateReporter& reporter, std::string phase, uint64_t done, uint64_t total,
                         std::string message) {
  UpdateStatus copy;
  {
    std::lock_guard lock(reporter.shared().mutex);
    UpdateStatus& status = reporter.shared().status;
    status.state = "running";
    status.phase = std::move(phase);
    status.done = done;
    status.total = total;
    status.message = std::move(message);
    copy = status;
  }
  reporter.send(copy);
}

// Interrupts nothing by itself: the worker has to ask between steps and return the failure.
Status bail_if_update_cancelled(const Shared& shared) {
  if (shared.cancel.load()) return fail("Update cancelled.");
  return {};
}

}  // namespace tavo::update
