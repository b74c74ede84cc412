#pragma once
// The .nup import command: unpacks the chosen package into the unpack folder on the blocking
// pool, reporting nup-progress as it goes.
#include <string_view>

#include "main/app.hpp"
#include "main/json.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {
class CommandTable;
}

namespace tavo::nup {

inline constexpr std::string_view kAlreadyUnpacking = "A .nup is already being unpacked. Wait until it has finished.";

// Refuses while setup runs, while another import runs in this process (kAlreadyUnpacking) or
// in another launcher for the same game folder; the unpack itself refuses to clear the folder
// while the game or a build runs. Answers the unpack folder's display form.
Result<Json> import_nup(App& app, const Site& site, std::string_view path);

void register_nup_commands(CommandTable& table);

}  // namespace tavo::nup
