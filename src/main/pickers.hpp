#pragma once
// The native folder, file and .nup pickers. They only choose: the answer is the chosen path
// with forward slashes, or null when nothing was chosen.
#include <optional>
#include <string>

#include "main/app.hpp"
#include "main/json.hpp"

namespace tavo {

class CommandTable;

// Both wait for the user, so they run as tasks, never on the UI thread.
Json pick_folder(App& app, const std::string& title, const std::optional<std::string>& start);
Json pick_nup(App& app, const std::optional<std::string>& start);
// One existing file of any kind; `start` may name the current file, whose folder it opens in.
Json pick_file(App& app, const std::string& title, const std::optional<std::string>& start);

void register_picker_commands(CommandTable& table);

}  // namespace tavo
