#pragma once
// check_update: which launcher runs, which is the newest published release, whether that one is
// newer, and whether this launcher is a release package (only a package updates itself).
#include <functional>
#include <optional>
#include <string>

#include "main/app.hpp"
#include "main/hosting.hpp"
#include "main/json.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"
#include "update/release.hpp"

namespace tavo {
class CommandTable;
}

namespace tavo::update {

struct UpdateCheck {
  std::string current;
  std::optional<Release> latest;
  bool newer = false;
  bool package = false;
};

Json to_json(const UpdateCheck& check);

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// PYLK_LAUNCHER_PRETEND_VERSION exactly as set when it reads as a version, else the manifest's.
std::string current_version(const EnvLookup& env);

// The curl run that asks for the release list.
platform::ProcessSpec release_query_command(const HostingAddresses& hosting);
// Runs the release query and answers the release it offers, or the sentence the user sees.
Result<Release> fetch_latest_release(const HostingAddresses& hosting);

// The result for a release (or a failed query) and this launcher.
UpdateCheck update_check_for(std::string current, Release latest, bool package);

// check_update.
void register_release_commands(CommandTable& table);

}  // namespace tavo::update
