/*
 * Reads the update's state under its mutex and turns "running" into a refusal; with no Shared
 * state registered, nothing is refused.
 */
#include "update/update_guard.hpp"

#include "update/update_state.hpp"

namespace tavo::update {

Status refuse_while_updating(App& app) {
  auto shared = app.state<Shared>();
  if (!shared) return {};
  std::lock_guard lock(shared->mutex);
  if (shared->status.state == "running") return fail("The launcher is being updated. Wait until the update has finished.");
  return {};
}

}  // namespace tavo::update
