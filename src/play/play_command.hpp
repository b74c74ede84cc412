#pragma once
// The Play button: checks that the game can start, brings drav.ini up to date with this
// installation's paths (and first-run defaults), copies the runtime's language files and
// refreshes its library, records that the game is starting and hands over to the game thread.
#include <filesystem>

#include "ini/ini.hpp"
#include "main/app.hpp"
#include "main/result.hpp"
#include "play/play_site.hpp"

namespace tavo {

class CommandTable;

// Null once the game thread is started, or the first check that failed.
Status play(App& app, const PlaySite& site);

// Brings the document up to date for the plan; true when it changed. `fresh` is a drav.ini
// that did not exist before.
bool update_runtime_ini(IniDocument& doc, const GameFilesPlan& plan, bool fresh);
// The document a new drav.ini starts from.
IniDocument new_runtime_ini();

// Copies the runtime's .ini language files into <play>/locales, never over an existing one.
void copy_locale_files(const std::filesystem::path& play, const std::vector<std::filesystem::path>& sources);
// Release package: copies the newest non-empty runtime/zq4_rt.dll over an older <play>/zq4_rt.dll.
void refresh_runtime_dll(const std::filesystem::path& play, const std::filesystem::path& exe_dir);

// play and game_status.
void register_play_commands(CommandTable& table, PlaySiteSource site = PlaySite::current);

}  // namespace tavo
