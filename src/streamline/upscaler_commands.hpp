#pragma once
// The upscaler commands: the download manifest, the two downloads (status, start, cancel) and
// the file check.
#include <functional>

#include "main/app.hpp"
#include "main/layout.hpp"

namespace tavo {

class CommandTable;

void register_upscaler_commands(CommandTable& table, std::function<Site()> site = Site::current);

// At start: removes what downloads that were killed left in the install folders beside the
// game (see clear_leftovers). Never reports.
void clear_download_leftovers(App& app, const Site& site);

}  // namespace tavo
