#pragma once
// The build and the game use the launcher's files, which a running update replaces.
#include "main/app.hpp"
#include "main/result.hpp"

namespace tavo::update {

// Refuses while an update of the launcher runs (it goes on to install without asking again).
Status refuse_while_updating(App& app);

}  // namespace tavo::update
