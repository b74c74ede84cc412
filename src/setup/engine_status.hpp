#pragma once
// What the launcher reads of the build engine's own record, <play>/setup/status.json: whether
// the last build completed, the step it is on, and the state of each step.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tavo::setup {

struct EngineStatus {
  std::string state;  // "done" once the whole build is complete
  std::string step;   // the step the engine is on, or stopped at
  std::map<std::string, std::string> steps;  // step id -> its state ("done", "failed", ...)
};

// The record in a status file's text; anything that is not a UTF-8 JSON object reads as empty.
EngineStatus parse_engine_status(std::string_view text);
// <play>/setup/status.json; a missing or unreadable file reads as empty. Never fails.
EngineStatus read_setup_state(const std::filesystem::path& play);
// The last build completed.
bool setup_finished(const std::filesystem::path& play);

}  // namespace tavo::setup
