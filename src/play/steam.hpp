#pragma once
// Adding the game to Steam under Proton. That is a Linux feature of the Windows game; this
// launcher runs the game directly, so both commands give the answers of a system without it:
// nothing available, and a refusal once the game is built.
#include "main/app.hpp"
#include "main/json.hpp"
#include "main/result.hpp"
#include "play/play_site.hpp"

namespace tavo {

class CommandTable;

// {available, running, added}, all false.
Json steam_status();
// Fails with the not-built message, or from the blocking pool with the Proton message.
Result<std::string> add_to_steam(App& app, const PlaySite& site);

void register_steam_commands(CommandTable& table, PlaySiteSource site = PlaySite::current);

}  // namespace tavo
