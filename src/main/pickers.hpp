#pragma once
// The native folder, file and .nup pickers. They only choose: the answer is the chosen path
// with forward slashes, or null when nothing was chosen.
#include <optional>
#include <string>

#include "main/app.hpp"
#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo {

class CommandTable;

// Both wait for the user, so they run as tasks, never on the UI thread.
Json pick_folder(App& app, const std::string& title, const std::optional<std::string>& start);
Json pick_nup(App& app, const std::optional<std::string>& start);
// One existing file of any kind; `start` may name the current file by its full path, whose
// folder it opens in. A start with a control character is refused.
Result<Json> pick_file(App& app, const std::string& title, const std::optional<std::string>& start);

void register_picker_commands(CommandTable& table);

}  // namespace tavo
