#pragma once
// The game's managed state: one GameStatus behind a mutex.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main/json.hpp"

namespace tavo {

struct GameFile {
  std::string name;
  bool fresh = false;
};

struct GameStatus {
  std::string state = "idle";  // idle, running or exited
  std::optional<int> code;
  bool crashed = false;
  std::vector<GameFile> files;
  std::string message;
};

inline GameStatus idle_game_status() { return GameStatus{}; }

inline Json to_json(const GameStatus& s) {
  Json files = Json::array();
  for (const auto& f : s.files) files.push_back(Json{{"name", f.name}, {"fresh", f.fresh}});
  // An empty code is written as null, not left out, so a code of 0 stays distinct from none.
  return Json{{"state", s.state},
              {"code", s.code ? Json(*s.code) : Json(nullptr)},
              {"crashed", s.crashed},
              {"files", std::move(files)},
              {"message", s.message}};
}

// The game executable that the last run started, as it was then written; a game built anew
// since has another write time.
struct LaunchedGame {
  std::filesystem::path exe;
  std::optional<std::filesystem::file_time_type> written;
};

struct PlayState {
  std::mutex mutex;
  GameStatus status = idle_game_status();
  std::optional<LaunchedGame> launched;
};

}  // namespace tavo
