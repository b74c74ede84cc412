#include "main/startup.hpp"

#include <iostream>

#include "fsr/fsr_state.hpp"
#include "main/dispatcher.hpp"
#include "main/job_locks.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "play/play_state.hpp"
#include "setup/setup_runner.hpp"
#include "setup/setup_state.hpp"
#include "streamline/download_status.hpp"
#include "streamline/upscaler_commands.hpp"
#include "update/install_journal.hpp"
#include "update/update_lock.hpp"
#include "update/update_state.hpp"

namespace tavo {

namespace fs = std::filesystem;

fs::path exe_dir() {
  auto exe = platform::executable_path();
  if (!exe || !exe->has_parent_path()) return ".";
  return exe->parent_path();
}

std::optional<fs::path> packaged_tools_dir_in(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_regular_file(dir / "tools" / "python" / "python.exe", ec)) return dir / "tools";
  return std::nullopt;
}

void clean_update_leftovers() { clean_update_leftovers_in(Site::current()); }

void clean_update_leftovers_in(const Site& site) {
  const fs::path exe_folder = site.install.exe_dir();
  const fs::path update = exe_folder / "update";
  const fs::path journal = update / update::kJournalName;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(update, ec))) return;
  // In a checkout the folder is not ours, unless an install stopped half way made it look like
  // one (it may have moved the package's own Python aside): nothing else is looked at or made.
  if (!packaged_tools_dir_in(exe_folder) && !exists_no_follow(journal)) return;
  // Another launcher's update is using the folder: its journal belongs to an install that is
  // still moving files, its stage and .part file to a run in progress.
  auto held = hold_for_sweep(update::update_lock(site, exe_folder));
  if (!held) return;
  // An install stopped half way by a crash or a kill goes back first, before the install mode
  // is tested. Should that fail, the old files, the package and the journal stay for the next
  // start.
  if (!update::roll_back_interrupted_install(exe_folder, journal)) return;
  if (!packaged_tools_dir_in(exe_folder)) return;
  remove_stale_temporaries(journal);
  fs::remove_all(update / "old", ec);
  fs::remove_all(update / "stage", ec);
  fs::directory_iterator it(update, ec);
  if (!ec) {
    for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = platform::path_text(it->path().filename());
      auto dot = name.rfind('.');
      // The extension is what follows the last dot; a name that is only ".part" has none.
      if (dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "part") == 0) {
        std::error_code ignored;
        if (!fs::is_directory(fs::symlink_status(it->path(), ignored))) fs::remove(it->path(), ignored);
      }
    }
  }
  if (fs::is_empty(update, ec) && !ec) fs::remove(update, ec);
}

void register_managed_states(App& app) {
  app.states().manage(std::make_shared<PlayState>());
  app.states().manage(std::make_shared<setup::Shared>());
  app.states().manage(std::make_shared<update::Shared>());
  app.states().manage(std::make_shared<streamline::Shared>());
  app.states().manage(std::make_shared<fsr::Shared>());
}

void kill_process_tree(uint32_t pid) { platform::kill_process_tree(pid); }

void on_window_destroyed(App& app, shell::WindowEvent event) {
  if (event != shell::WindowEvent::destroyed) return;
  auto setup = app.state<setup::Shared>();
  if (!setup) return;
  setup::cancel_setup(*setup);
}

void sweep_at_start(App& app, const Site& site) {
  clean_update_leftovers_in(site);
  // A download killed with the launcher ends no run, so what it left goes now, before any
  // download of this process can start.
  clear_download_leftovers(app, site);
}

int launcher_main(const ShellFactory& make_shell, HostingAddresses hosting, DownloadChecks checks) {
  App app;
  app.set_hosting(std::move(hosting));
  app.set_download_checks(std::move(checks));
  register_managed_states(app);
  sweep_at_start(app, Site::current());
  const CommandTable table = build_command_table();

  shell::Hooks hooks;
  hooks.dispatch = [&app, &table](const std::string& name, std::string_view body, shell::Reply reply) {
    return dispatch_command(app, table, name, CallArgs::parse(body), std::move(reply));
  };
  hooks.on_window_event = [&app](shell::WindowEvent event) { on_window_destroyed(app, event); };

  auto shell = make_shell(std::move(hooks));
  if (!shell) {
    std::cerr << "error while running the launcher: " << shell.error() << std::endl;
    return 1;
  }
  app.attach_shell(shell->get());
  Status ran = (*shell)->run();
  if (!ran) {
    std::cerr << "error while running the launcher: " << ran.error() << std::endl;
    std::_Exit(1);
  }
  app.attach_shell(nullptr);
  // Worker threads and tasks end with the process; a running game keeps running.
  std::cout.flush();
  std::_Exit(0);
}

}  // namespace tavo
