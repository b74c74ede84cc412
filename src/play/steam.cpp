/*
 * Answers the two Steam commands on a system where the feature does not exist. The status is a
 * constant, while adding first goes through the checks for a usable plan and a built game, so that
 * the user hears about a missing build before the platform refusal.
 */
#include "play/steam.hpp"

#include "main/dispatcher.hpp"
#include "main/system_helpers.hpp"
#include "play/play_files.hpp"

namespace tavo {

Json steam_status() { return Json{{"available", false}, {"running", false}, {"added", false}}; }

Result<std::string> add_to_steam(App& app, const PlaySite& site) {
  auto plan = site.plan_game_files(site.site.load_config());
  if (!plan) return std::move(plan).take_error();
  // The plan only names the place of the executable; whether Set up has built it shows in the file
  // being there.
  if (!is_file(game_exe_path(plan->folders()))) return fail("pylk.exe is not built yet. Run Set up first.");
  return app.on_blocking_pool([]() -> Result<std::string> {
    return fail("Add to Steam is for Linux, where Steam runs pylk.exe with Proton.");
  });
}

void register_steam_commands(CommandTable& table, PlaySiteSource site) {
  table.add({"steam_status", Runs::task, [](App&, const Args&) -> Result<Json> { return steam_status(); }});
  table.add({"add_to_steam", Runs::task, [site](App& app, const Args&) -> Result<Json> {
               auto added = add_to_steam(app, site());
               if (!added) return std::move(added).take_error();
               return Json(*added);
             }});
}

}  // namespace tavo
