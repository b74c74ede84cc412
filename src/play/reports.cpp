/*
 * Turns the site's configuration into a set of paths, then uses them to run the report script as a
 * separate process or to show the folder it writes under. Both commands load the configuration
 * anew and stop at the first error, which goes back to the caller as text. Starting a report needs
 * the script and a built game; opening the folder needs neither.
 */
#include "play/reports.hpp"

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "play/play_files.hpp"
#include "play/launch_command.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

struct ReportPlaces {
  fs::path play;
  fs::path interpreter;
  fs::path script;
  fs::path exe;
};

// Only works the paths out and does not test that they exist. start_report checks the script and
// the game executable itself, while a wrong interpreter shows up only when the spawn fails.
Result<ReportPlaces> report_places(const Site& site) {
  const Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  ReportPlaces places;
  places.play = play_folder(config.game_dir, *repo, site.install);
  if (site.install.tools) {
    places.interpreter = *site.install.tools / "python" / "python.exe";
    places.script = *site.install.tools / "report.py";
  } else {
    // ZQ4_PYTHON exactly as set, else the system's own Python looked up by name.
    auto chosen = platform::get_env("ZQ4_PYTHON");
    places.interpreter = chosen ? path_from_utf8(*chosen) : fs::path(platform::program_file_name("python"));
    places.script = *repo / "tools" / "report.py";
  }
  places.exe = game_executable(places.play, *repo, site.install);
  return places;
}

}  // namespace

fs::path reports_folder(const fs::path& play) { return play / "work" / "reports"; }

Result<std::string> start_report(const Site& site) {
  auto places = report_places(site);
  if (!places) return std::move(places).take_error();
  if (!is_file(places->script))
    return fail(fill("{} is missing. Download the release again and unpack all of it over this folder.",
                     {platform::path_text(places->script)}));
  if (!is_file(places->exe)) return fail("The game is not built yet: press Set up first, then record the report.");
  const fs::path reports = reports_folder(places->play);
  std::error_code ec;
  // Succeeds without an error when the folder is already there, so repeated reports pass. It comes
  // after the two file checks, so a refused start creates nothing.
  fs::create_directories(reports, ec);
  if (ec) return fail(platform::error_text(ec));

  platform::ProcessSpec spec;
  spec.program = places->interpreter;
  spec.args = {path_arg(places->script), "--root", path_arg(places->play), "--exe", path_arg(places->exe)};
  if (site.install.tools) {
    // The report replays the game's own start: the same arguments and the same environment.
    LaunchCommand launch = build_launch_command(places->play, places->exe);
    // Keeps the game's arguments apart from the script's own: what precedes it is --root and --exe
    // with their paths, what follows is the launch command's list in its order.
    spec.args.push_back("--");
    spec.args.insert(spec.args.end(), launch.args.begin(), launch.args.end());
    spec.env = std::move(launch.env);
  }
  spec.cwd = places->play;
  // Left to run on its own; the platform reaps it when it ends.
  Status started = platform::spawn_detached(spec);
  // Covers only a failure to start. Once the process runs, its exit code is not seen here, so a
  // returned folder does not mean that a report was written.
  if (!started)
    return fail(fill("cannot start {}: {}", {platform::path_text(places->interpreter), started.error()}));
  return platform::path_text(reports);
}

Status open_reports_dir(const Site& site, const Opener& open) {
  const Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  const fs::path reports = reports_folder(play_folder(config.game_dir, *repo, site.install));
  std::error_code ec;
  // Made here too, so the folder can be opened before a first report has been recorded.
  fs::create_directories(reports, ec);
  if (ec) return fail(platform::error_text(ec));
  return open(reports);
}

// Each handler keeps the `site` function and calls it per command, rather than holding one Site
// from registration.
void register_report_commands(CommandTable& table, std::function<Site()> site) {
  table.add({"start_report", Runs::ui, [site](App&, const Args&) -> Result<Json> {
               auto folder = start_report(site());
               if (!folder) return std::move(folder).take_error();
               return Json(*folder);
             }});
  table.add({"open_reports_dir", Runs::task, [site](App&, const Args&) -> Result<Json> {
               Status opened = open_reports_dir(site(), open_in_explorer);
               if (!opened) return std::move(opened).take_error();
               return Json(nullptr);
             }});
}

}  // namespace tavo
