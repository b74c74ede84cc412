#pragma once
// Where the play commands find the launcher, its settings and the user's game files. The real
// program uses the running launcher; tests point it at temporary folders.
#include <functional>

#include "main/config.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"
#include "setup/game_files_plan.hpp"

namespace tavo {

struct PlaySite {
  Site site;
  std::function<Result<GameFilesPlan>(const Config&, const Install&)> plan;

  Result<GameFilesPlan> plan_game_files(const Config& config) const { return plan(config, site.install); }

  static PlaySite current() {
    return PlaySite{Site::current(), [](const Config& config, const Install& install) {
                      return tavo::plan_game_files(config, install);
                    }};
  }
};

// Made afresh for every command call: nothing of the launcher's own state is cached.
using PlaySiteSource = std::function<PlaySite()>;

}  // namespace tavo
