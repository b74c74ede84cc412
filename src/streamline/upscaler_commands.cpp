/*
 * Adds the commands that fetch upscaler libraries and check their files to the command table, and
 * clears what killed downloads left behind. One template registers status, start and cancel for
 * both download kinds; the Shared type it is given picks the app state, so the DLSS and FSR
 * downloads keep separate status and cancel state. The manifest, the start command and the cleanup
 * build their DownloadSet through the same two helpers, which keeps them in agreement about files
 * and install folder. The site comes in as a function and is evaluated when a command runs, not
 * when it is registered.
 */
#include "streamline/upscaler_commands.hpp"

#include "fsr/fsr_download.hpp"
#include "fsr/fsr_state.hpp"
#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "play/play_state.hpp"
#include "streamline/dlss_download.hpp"
#include "streamline/download_job.hpp"
#include "streamline/upscaler_files.hpp"

namespace tavo {
namespace {

// The status, start and cancel commands of one download kind.
template <class Shared>
void register_download(CommandTable& table, const std::string& kind, std::function<Site()> site,
                       std::function<DownloadSet(const App&)> make_set,
                       Result<DownloadStatus> (*run)(DownloadShared&, const DownloadSet&, const fs::path&,
                                                     const HostingAddresses&)) {
  table.add({kind + "_download_status", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               auto shared = app.state<Shared>();
               if (!shared) return fail("The download state is not registered.");
               return to_json(download_status(*shared));
             }});
  // The command names are built around the kind: "dlss" gives dlss_download_status,
  // start_dlss_download and cancel_dlss_download. Starting needs the play state as well as the
  // download state, so it fails when either is absent.
  table.add({"start_" + kind + "_download", Runs::ui_thread,
             [site, make_set, run](App& app, const Args& args) -> Result<Json> {
               auto shared = app.state<Shared>();
               auto play = app.state<PlayState>();
               if (!shared || !play) return fail("The download state is not registered.");
               auto confirmed = args.boolean("confirmed");
               if (!confirmed) return std::move(confirmed).take_error();
               const DownloadSet set = make_set(app);
               // The job captures copies of the set, the hosting addresses and the run function,
               // so it refers to nothing on this command's stack should it run after the command
               // has returned.
               return null_answer(start_download(
                   shared, *play, *confirmed, site(), set,
                   [set, hosting = app.hosting(), run](DownloadShared& state, const fs::path& d) {
                     return run(state, set, d, hosting);
                   }));
             }});
  table.add({"cancel_" + kind + "_download", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               // With no registered state there is nothing to cancel, and the answer is null just
               // the same; status and start report an error in that case.
               if (auto shared = app.state<Shared>()) cancel_download(*shared);
               return Json(nullptr);
             }});
}

DownloadSet dlss_set(const App& app) { return streamline::dlss_download_set(app.hosting(), app.download_checks()); }
DownloadSet fsr_set(const App& app) { return fsr::fsr_download_set(app.hosting(), app.download_checks()); }

}  // namespace

void clear_download_leftovers(App& app, const Site& site) {
  auto exe_folder = game_exe_folder(site);
  if (!exe_folder) return;  // no game folder: no download ran
  if (auto shared = app.state<streamline::Shared>()) {
    const DownloadSet set = dlss_set(app);
    clear_leftovers(*shared, site, install_folder(*exe_folder, set), set);
  }
  if (auto shared = app.state<fsr::Shared>()) {
    const DownloadSet set = fsr_set(app);
    clear_leftovers(*shared, site, install_folder(*exe_folder, set), set);
  }
}

void register_upscaler_commands(CommandTable& table, std::function<Site()> site) {
  table.add({"upscaler_download_manifest", Runs::ui, [site](App& app, const Args& args) -> Result<Json> {
               auto kind = args.text("kind");
               if (!kind) return std::move(kind).take_error();
               // The game folder is resolved before the kind is compared, so without a game folder
               // even an unknown kind gets the folder's error.
               auto exe_folder = game_exe_folder(site());
               if (!exe_folder) return std::move(exe_folder).take_error();
               DownloadSet set;
               if (*kind == "dlss") set = dlss_set(app);
               else if (*kind == "fsr") set = fsr_set(app);
               else return fail(fill("unknown upscaler download kind: {}", {*kind}));
               return manifest_json(set, install_folder(*exe_folder, set));
             }});
  register_download<streamline::Shared>(table, "dlss", site, dlss_set, streamline::run_dlss_download);
  register_download<fsr::Shared>(table, "fsr", site, fsr_set, fsr::run_fsr_download);
  table.add({"upscaler_files", Runs::ui, [site](App&, const Args& args) -> Result<Json> {
               auto fsr_dir = args.text("fsrDir");
               if (!fsr_dir) return std::move(fsr_dir).take_error();
               auto dlss_dir = args.text("dlssDir");
               if (!dlss_dir) return std::move(dlss_dir).take_error();
               // An empty text means that the user configured no folder for that family.
               auto files = upscaler_files(site(), *fsr_dir, *dlss_dir);
               if (!files) return std::move(files).take_error();
               return to_json(*files);
             }});
}

}  // namespace tavo
