#pragma once
// The update subsystem's rows of the command table: the release check and the self-update.
#include "main/dispatcher.hpp"
#include "update/release_check.hpp"
#include "update/update_job.hpp"

namespace tavo::update {

inline void register_update_subsystem_commands(CommandTable& table) {
  register_release_commands(table);
  register_update_commands(table);
}

}  // namespace tavo::update
