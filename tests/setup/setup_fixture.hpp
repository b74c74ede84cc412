#pragma once
// A launcher laid out for real in a temporary folder, as a release package or a repository
// checkout, with a usable dump, the stand-in build engine and a tool probe of its own.
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "main/app.hpp"
#include "main/config.hpp"
#include "main/layout.hpp"
#include "main/startup.hpp"
#include "platform/platform.hpp"
#include "setup/setup_runner.hpp"
#include "setup/setup_state.hpp"
#include "setup/tool_probe.hpp"
#include "support/dump_writer.hpp"
#include "support/fake_env.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"
#include "support/standins.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {

namespace fs = std::filesystem;

inline const fs::path kStandins = standins_dir();

// The machine's Python 3 interpreter itself: what PATH offers may be a launcher script (pyenv)
// that picks the interpreter by the name it is called under, which a link named python.exe
// would confuse. On Windows: the stand-in interpreter.
inline fs::path machine_python() {
#ifdef _WIN32
  return standin("python.exe");
#else
  static const fs::path python = [] {
    setup::ToolProbe probe{setup::ToolProbe::Options{}};
    fs::path found = probe.find_on_path(platform::program_file_name("python.exe")).value_or("python3");
    platform::ProcessSpec spec;
    spec.program = found;
    spec.args = {"-c", "import os, sys; print(os.path.realpath(sys.executable), end='')"};
    spec.out = platform::Stdio::pipe;
    auto started = platform::start_process(spec);
    if (!started) return found;
    std::string out;
    char buffer[4096];
    for (long n; (n = started->read_stdout(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return started->wait() == 0 && !out.empty() ? fs::path(out) : found;
  }();
  return python;
#endif
}

enum class Mode { release, checkout };

struct SetupLauncher {
  TempDir dir;
  App app;
  FakeShell shell;
  std::shared_ptr<setup::Shared> shared;
  Mode mode;
  fs::path exe;   // the launcher's folder
  fs::path repo;
  fs::path play;
  fs::path dump;
  fs::path engine;  // the engine script the launcher runs
  std::map<std::string, std::string> env;
  std::unique_ptr<setup::ToolProbe> probe;
  // How often the run may send a status event; 0 sends one for every progress line.
  std::chrono::milliseconds status_pace = setup::kStatusPace;

  explicit SetupLauncher(Mode m, std::map<std::string, std::string> extra_env = {}) : mode(m) {
    register_managed_states(app);
    app.attach_shell(&shell);
    shared = app.state<setup::Shared>();
    const fs::path python = machine_python();
    if (mode == Mode::release) {
      exe = repo = play = dir / "TAVO";
      fs::create_directories(exe / "tools" / "python");
      place_program(python, exe / "tools" / "python" / "python.exe");
      engine = exe / "engine" / "tavo_setup.py";
    } else {
      repo = dir / "checkout";
      make_checkout(repo);
      exe = repo / "build";
      fs::create_directories(exe);
      play = repo / "work" / "play";
      engine = repo / "tools" / "setup" / "tavo_setup.py";
      env["ZQ4_PYTHON"] = python.string();
    }
    install_engine(engine);
    write_supported_builds(repo);
    dump = dir / "dump";
    write_dump_root(dump);
    Config config;
    config.dump_dir = dump.string();
    store(config);
    if (auto path = platform::get_env("PATH")) env["PATH"] = *path;
    for (auto& [key, value] : extra_env) env[key] = value;
    probe = std::make_unique<setup::ToolProbe>(setup::ToolProbe::Options{fake_env(env)});
  }

  ~SetupLauncher() {
    // A test that failed half-way must not leave its worker behind the App it reports to.
    if (!worker_done()) setup::cancel_setup(*shared);
    wait_for_worker(std::chrono::seconds(30));
    app.attach_shell(nullptr);
  }

  Site site() const { return Site::at(Install::at(exe), dir / "settings" / "launcher.json"); }
  setup::SetupSite where() const { return setup::SetupSite{site(), probe.get(), status_pace}; }
  void store(const Config& config) const { (void)site().store_config(config); }
  Config config() const { return site().load_config(); }

  // The scenario the stand-in engine plays on its next run.
  void scenario(const Json& value) const { write_text(engine.parent_path() / "tavo_setup.scenario.json", value.dump()); }

  Status start() { return setup::start_setup(app, shared, where()); }

  // The worker has let go of the job's state: its last event is out.
  bool worker_done() const { return shared.use_count() <= 2; }
  bool wait_for_worker(std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!worker_done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  setup::SetupStatus status() const {
    std::lock_guard lock(shared->status_mutex);
    return shared->status;
  }
  std::vector<std::string> ring() const {
    std::lock_guard lock(shared->log_mutex);
    return {shared->log.begin(), shared->log.end()};
  }
  fs::path log_file() const { return mode == Mode::release ? play / "setup.log" : repo / "work" / "setup.log"; }
};

}  // namespace tavo::testing
