/*
 * Builds the setup report anew on each call and turns it into JSON for the front end.
 * setup_status() copies the job's status and log out of Shared under their own mutexes, reads the
 * engine's record from the plan's play folder, and lets setup_steps() merge job and record into
 * one state per step. Tool checks are made for a repository checkout only, through the site's
 * ToolProbe. Shared is only read here, and the report is a private copy that can be serialised
 * without a lock.
 */
#include "setup/setup_status.hpp"

#include <map>
#include <mutex>

#include "main/dispatcher.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "setup/cpu_check.hpp"
#include "setup/game_files_plan.hpp"

namespace tavo::setup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompatNote =
    "This processor has no FMA3 (Intel before Haswell, AMD before Piledriver), so Set up builds the compatible "
    "version of the game for it. It plays the same, a little slower in busy scenes.";
constexpr std::string_view kLlvmReleases = "https://github.com/llvm/llvm-project/releases";

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// A program's place below a folder, its file name as this platform installs it.
fs::path program_at(const fs::path& folder, std::initializer_list<const char*> parts, const std::string& program) {
  fs::path out = folder;
  for (const char* part : parts) out /= part;
  return out / platform::program_file_name(program);
}

// A folder named by an environment variable; none when it is unset or empty, which never
// matches (an empty folder would search the launcher's working folder).
std::optional<fs::path> env_folder(const Environment& env, const std::string& name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return path_from_utf8(*value);
}

// ok and found come from the same optional, so they agree: a hit gives true and its path, a miss
// gives false and "". The hint is passed on in both cases.
ToolCheck check(std::string name, const std::optional<fs::path>& found, std::string hint) {
  return ToolCheck{std::move(name), found.has_value(), found ? display_path(*found) : "", std::move(hint)};
}

}  // namespace

Json to_json(const SetupStep& step) {
  return Json{{"id", step.id}, {"title", step.title}, {"state", step.state}, {"detail", step.detail}};
}

Json to_json(const ToolCheck& check) {
  return Json{{"name", check.name}, {"ok", check.ok}, {"found", check.found}, {"hint", check.hint}};
}

Json to_json(const SetupReport& report) {
  Json steps = Json::array();
  for (const auto& step : report.steps) steps.push_back(to_json(step));
  Json tools = Json::array();
  for (const auto& tool : report.tools) tools.push_back(to_json(tool));
  return Json{{"progress", to_json(report.progress)},
              {"steps", std::move(steps)},
              {"complete", report.complete},
              {"tools", std::move(tools)},
              {"log", report.log},
              {"jobs", report.jobs},
              {"package", report.package},
              {"cpu_problem", optional_text(report.cpu_problem)},
              {"cpu_note", optional_text(report.cpu_note)}};
}

// Both lists are static, so the returned reference stays valid. The ids double as the keys that
// setup_steps() looks up in the engine's record and must be spelled as the engine writes them; an
// id with no entry there cannot become done, and the report then never reads complete.
const std::vector<std::string>& setup_step_ids(bool package) {
  static const std::vector<std::string> repository = {"doctor", "sources", "vastel", "runtime", "ingest",
                                                      "lift",   "link",    "streamline", "done"};
  static const std::vector<std::string> release = {"tools", "doctor", "ingest", "lift", "link", "streamline", "done"};
  return package ? release : repository;
}

std::string setup_step_title(const std::string& id) {
  static const std::map<std::string, std::string> titles = {
      {"tools", "Get the compiler"},
      {"doctor", "Check this machine"},
      {"sources", "Fetch the build sources"},
      {"vastel", "Get the VASTEL renderer"},
      {"runtime", "Build the runtime"},
      {"ingest", "Read the game files"},
      {"lift", "Recompile the game code"},
      {"link", "Link the game"},
      {"streamline", "Set up NVIDIA DLSS"},
      {"done", "Finish"},
  };
  auto it = titles.find(id);
  return it == titles.end() ? "Working" : it->second;
}

std::vector<SetupStep> setup_steps(bool package, const EngineStatus& engine, const SetupStatus& job) {
  const bool job_runs = job.state == "running";
  std::vector<SetupStep> steps;
  for (const auto& id : setup_step_ids(package)) {
    std::string state = "todo";
    auto it = engine.steps.find(id);
    // Recorded results come first, so a finished step stays done even while the engine's or the
    // job's current step still names it.
    if (it != engine.steps.end() && it->second == "failed")
      state = "error";
    else if (it != engine.steps.end() && it->second == "done")
      state = "done";
    else if (job_runs && (id == engine.step || id == job.step))
      state = "running";
    else if (id == engine.step)
      // Nothing runs the step the engine's record names: this run's build failed there, or a
      // build was stopped there (cancelled, or cut off with an earlier launcher).
      state = job.state == "error" ? "error" : "paused";
    steps.push_back(SetupStep{id, setup_step_title(id), state, ""});
  }
  return steps;
}

// relative must not be absolute: the / operator would then drop the Program Files part.
fs::path program_files_path(const Environment& env, const fs::path& relative) {
  return env_folder(env, "ProgramFiles").value_or(path_from_utf8("C:\\Program Files")) / relative;
}

std::vector<ToolCheck> tool_checks(ToolProbe& probe) {
  const Environment& env = probe.env();
  std::vector<ToolCheck> checks;
  if (auto script = env("ZQ4_ENV")) {
    // The script has to run before its error is read: env_script_error() does not start it, and
    // the missing error would look like success.
    probe.probe();
    auto error = probe.env_script_error();
    checks.push_back(ToolCheck{"ZQ4_ENV toolchain", !error.has_value(), utf8_lossy(*script),
                               error.value_or("The build tools below come from this script.")});
  }
  const fs::path x86 = env_folder(env, "ProgramFiles(x86)").value_or(path_from_utf8("C:\\Program Files (x86)"));
  // With no names given, the script's tools and PATH are skipped, and only this fixed place
  // counts.
  checks.push_back(check("Visual Studio C++ tools",
                         probe.find_program({}, {program_at(x86, {"Microsoft Visual Studio", "Installer"}, "vswhere.exe")}),
                         "Visual Studio 2022 Build Tools or newer with \"Desktop development with C++\"."));

  // These places are tried in order, after the script's tools and PATH. NX_LLVM holds the program
  // itself, NX_TOOLCHAIN has it under llvm\bin. The last entry starts program_at() from an empty
  // folder to get a relative path that program_files_path() can append.
  std::vector<fs::path> llvm;
  if (auto folder = env_folder(env, "NX_LLVM")) llvm.push_back(program_at(*folder, {}, "clang-cl.exe"));
  if (auto folder = env_folder(env, "NX_TOOLCHAIN")) llvm.push_back(program_at(*folder, {"llvm", "bin"}, "clang-cl.exe"));
  llvm.push_back(program_files_path(env, program_at({}, {"LLVM", "bin"}, "clang-cl.exe")));
  checks.push_back(check("LLVM (clang-cl)", probe.find_program({"clang-cl.exe"}, llvm),
                         std::string("LLVM 23 or newer from ") + std::string(kLlvmReleases) +
                             " (or set NX_LLVM to its bin folder, or NX_TOOLCHAIN to a folder with llvm\\bin)."));

  checks.push_back(check("CMake",
                         probe.find_program({"cmake.exe"}, {program_files_path(env, program_at({}, {"CMake", "bin"}, "cmake.exe"))}),
                         "CMake 3.25 or newer (winget install Kitware.CMake)."));

  std::vector<fs::path> ninja;
  if (auto local = env_folder(env, "LOCALAPPDATA"))
    ninja.push_back(program_at(*local, {"Microsoft", "WinGet", "Links"}, "ninja.exe"));
  checks.push_back(check("Ninja", probe.find_program({"ninja.exe"}, ninja), "winget install Ninja-build.Ninja"));

  checks.push_back(check("Python 3.12 (lz4, capstone, zstandard)", probe.find_python(),
                         "Python 3.12 with lz4, capstone and zstandard (pip install lz4 capstone zstandard), or set "
                         "ZQ4_PYTHON to it. The Store alias on PATH is not one."));

  checks.push_back(check("Git", probe.find_program({"git.exe"}, {program_files_path(env, program_at({}, {"Git", "cmd"}, "git.exe"))}),
                         "winget install Git.Git (fetches third-party sources during setup)."));
  return checks;
}

SetupReport setup_status(Shared& shared, const SetupSite& where) {
  Config config = where.site.load_config();
  SetupReport report;
  {
    // Held only for the copy, so the tool checks below, which may wait seconds for a script, do
    // not hold up the worker's status updates.
    std::lock_guard lock(shared.status_mutex);
    report.progress = shared.status;
  }
  // One snapshot feeds both progress and steps, so they describe the same moment even if the
  // worker moves on meanwhile.
  const SetupStatus job = report.progress;
  if (report.progress.state.empty()) report.progress.state = "idle";

  const bool package = where.site.install.release();
  if (auto plan = plan_game_files(config, where.site.install)) {
    report.steps = setup_steps(package, read_setup_state(plan->play), job);
    // An empty list must not count as complete, and the loop below would find nothing against it.
    // From here on, one step that is not done makes the answer false.
    report.complete = !report.steps.empty();
    for (const auto& step : report.steps) report.complete = report.complete && step.state == "done";
  }
  // The probe is dereferenced only for a checkout, where it must be set.
  if (!package) report.tools = tool_checks(*where.probe);
  report.package = package;
  report.cpu_problem = check_cpu_for_setup();
  if (cpu_build_flavour() == "compat") report.cpu_note = std::string(kCompatNote);
  {
    // Taken after the status mutex was released: the two are never held together here, so no lock
    // order has to be kept.
    std::lock_guard lock(shared.log_mutex);
    report.log.assign(shared.log.begin(), shared.log.end());
  }
  report.jobs = build_jobs(config.jobs);
  return report;
}

void register_setup_status_commands(CommandTable& table) {
  table.add({"setup_status", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               auto shared = app.state<Shared>();
               if (!shared) return fail("The setup state is not registered.");
               return to_json(setup_status(*shared, SetupSite::current()));
             }});
}

}  // namespace tavo::setup
