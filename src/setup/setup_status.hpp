#pragma once
// The setup status report: everything the home screen and the build page show about the
// build, rebuilt from the job, the engine's status file, the tools and the processor on every
// call.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/json.hpp"
#include "setup/engine_status.hpp"
#include "setup/setup_runner.hpp"
#include "setup/setup_state.hpp"
#include "setup/tool_probe.hpp"

namespace tavo {
class CommandTable;
}

namespace tavo::setup {

struct SetupStep {
  std::string id;
  std::string title;
  std::string state;  // todo, running, paused, done or error
  std::string detail;
};

struct ToolCheck {
  std::string name;
  bool ok = false;
  std::string found;  // the path found, for display; empty when none
  std::string hint;
};

struct SetupReport {
  SetupStatus progress;  // an empty state reads "idle"
  std::vector<SetupStep> steps;
  bool complete = false;
  std::vector<ToolCheck> tools;
  std::vector<std::string> log;
  uint32_t jobs = 0;
  bool package = false;
  std::optional<std::string> cpu_problem;
  std::optional<std::string> cpu_note;
};

Json to_json(const SetupStep& step);
Json to_json(const ToolCheck& check);
Json to_json(const SetupReport& report);

// The engine's step ids of the install mode, in the order they run.
const std::vector<std::string>& setup_step_ids(bool package);
std::string setup_step_title(const std::string& id);
// Each step's state from the engine's record and the launcher's build job: while the job runs,
// the engine's step and the job's own run; otherwise the engine's step is paused, or failed
// when this run's build ended in an error.
std::vector<SetupStep> setup_steps(bool package, const EngineStatus& engine, const SetupStatus& job);

// <ProgramFiles>/<relative>, "C:\Program Files" standing in when the variable is unset.
std::filesystem::path program_files_path(const Environment& env, const std::filesystem::path& relative);
// The build-tool checks of a repository checkout, in the order shown.
std::vector<ToolCheck> tool_checks(ToolProbe& probe);

// Never fails: an unusable plan gives no steps, missing tools their hints.
SetupReport setup_status(Shared& shared, const SetupSite& where);

void register_setup_status_commands(CommandTable& table);

}  // namespace tavo::setup
