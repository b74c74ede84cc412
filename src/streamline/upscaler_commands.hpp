#pragma once
// The upscaler commands: the download manifest, the two downloads (status, start, cancel) and
// the file check.
#include <functional>

#include "main/layout.hpp"

namespace tavo {

class CommandTable;

void register_upscaler_commands(CommandTable& table, std::function<Site()> site = Site::current);

}  // namespace tavo
