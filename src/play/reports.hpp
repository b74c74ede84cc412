#pragma once
// Problem reports: the build engine's report.py records one; the launcher starts it with the
// right interpreter and folders (in the release package with the game's exact command line and
// environment) and opens the folder where the reports are kept.
#include <filesystem>
#include <functional>
#include <string>

#include "main/folder_commands.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"

namespace tavo {

class CommandTable;

// <play>/work/reports.
std::filesystem::path reports_folder(const std::filesystem::path& play);

// Starts report.py and leaves it running on its own; answers the reports folder.
Result<std::string> start_report(const Site& site);
Status open_reports_dir(const Site& site, const Opener& open);

void register_report_commands(CommandTable& table, std::function<Site()> site = Site::current);

}  // namespace tavo
