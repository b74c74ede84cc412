/*
 * Serves the mods page: a table entry reads its arguments, asks the site source for the site,
 * calls a function here or in the save and install code, and turns the outcome into JSON or an
 * error. The list, save and install entries answer with a mods list; they need the app's PlayState
 * and share one patch cache. The two open entries use neither and only hand a folder to the
 * opener.
 */
#include "mods/mod_commands.hpp"

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "mods/mod_install.hpp"
#include "mods/mod_save.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {
namespace {

// Only builds the path: nothing is checked or created on disk, so each caller decides what a
// missing folder means.
Result<fs::path> mods_folder(const Site& site) {
  auto play = configured_play_folder(site);
  if (!play) return std::move(play).take_error();
  return *play / "mods";
}

// The blank test must stay first, since front() needs a non-empty name. The others keep the name
// to one component below the mods folder: the leading dot rules out ".." and the separator test
// rules out "a/b" and "C:x".
bool bad_mod_name(std::string_view name) {
  return trim_white(name).empty() || name.front() == '.' || name.find_first_of("/\\:") != std::string_view::npos;
}

// Looked up at each call rather than at registration. `command` serves only the error text, so it
// has to match the name the entry is registered under.
Result<std::shared_ptr<PlayState>> play_state(App& app, std::string_view command) {
  auto state = app.state<PlayState>();
  if (!state) return fail(fill("state not managed for field `state` on command `{}`", {command}));
  return state;
}

Result<Json> list_or_error(Result<ModsList> list) {
  if (!list) return std::move(list).take_error();
  return to_json(*list);
}

}  // namespace

Status open_mods_dir(const Site& site, const Opener& open) {
  auto mods = mods_folder(site);
  if (!mods) return std::move(mods).take_error();
  std::error_code ec;
  // An existing folder is no error here, so the command also works before any mod has been
  // installed.
  fs::create_directories(*mods, ec);
  if (ec) return fail(platform::error_text(ec));
  return open(*mods);
}

Status open_mod_folder(const Site& site, std::string_view name, const Opener& open) {
  // A NUL would cut the path short, to the mods folder itself.
  if (Status clean = check_path_text(name); !clean) return clean;
  if (bad_mod_name(name)) return fail("Invalid mod folder name.");
  auto mods = mods_folder(site);
  if (!mods) return std::move(mods).take_error();
  const fs::path folder = child(*mods, name);
  // Unlike open_mods_dir, nothing is created here: a mod folder that is gone is reported to the
  // user.
  if (!is_folder(folder)) return fail(fill("Mod folder '{}' does not exist.", {name}));
  return open(folder);
}

Result<ModsList> list_mods(const PlaySite& site, PlayState& state, PatchCache* cache) {
  auto context = load_mods_context(site, state);
  if (!context) return std::move(context).take_error();
  // Needs the play folder from the context, and runs before the list is built so that the list
  // shows the folder as the sweep leaves it.
  sweep_stale_installs(context->play_dir / "mods");
  return build_mods_list(*context, cache);
}

// PlaySite::current is passed on, not called, so each command asks for the site when it runs.
void register_mods_commands(CommandTable& table) {
  register_mods_commands(table, PlaySite::current, open_in_explorer);
}

void register_mods_commands(CommandTable& table, PlaySiteSource site, Opener open) {
  // Shared ownership, because the handlers that capture it run after this function has returned.
  auto patches = std::make_shared<PatchCache>();
  table.add({"open_mods_dir", Runs::task,
             [site, open](App&, const Args&) { return null_answer(open_mods_dir(site().site, open)); }});
  table.add({"open_mod_folder", Runs::task, [site, open](App&, const Args& args) -> Result<Json> {
               auto name = args.text("name");
               if (!name) return std::move(name).take_error();
               return null_answer(open_mod_folder(site().site, *name, open));
             }});
  table.add({"list_mods", Runs::ui, [site, patches](App& app, const Args&) -> Result<Json> {
               auto state = play_state(app, "list_mods");
               if (!state) return std::move(state).take_error();
               return list_or_error(list_mods(site(), **state, patches.get()));
             }});
  table.add({"save_mods_state", Runs::ui, [site, patches](App& app, const Args& args) -> Result<Json> {
               auto state = play_state(app, "save_mods_state");
               if (!state) return std::move(state).take_error();
               auto input = args.record<SaveModsStateInput>("input", read_save_mods_input);
               if (!input) return std::move(input).take_error();
               return list_or_error(save_mods_state(site(), **state, *input, patches.get()));
             }});
  table.add({"install_mod_folder", Runs::ui, [site, patches](App& app, const Args& args) -> Result<Json> {
               auto state = play_state(app, "install_mod_folder");
               if (!state) return std::move(state).take_error();
               auto source = args.text("sourcePath");
               if (!source) return std::move(source).take_error();
               return list_or_error(install_mod_folder(site(), **state, *source, patches.get()));
             }});
}

}  // namespace tavo::mods
