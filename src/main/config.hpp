#pragma once
// The launcher's own settings, launcher.json in the roaming application-data folder. Never
// cached: every reader loads the file afresh.
#include <cstdint>
#include <filesystem>
#include <string>

#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo {

class CommandTable;

struct Config {
  std::string repo_dir;
  std::string dump_dir;
  std::string game_dir;
  uint32_t jobs = 0;
  bool minimize_on_play = false;
  bool skip_update_check = false;
  std::string runner;
  std::string lang;
  bool no_streamline = false;
  std::string unpack_dir;

  bool operator==(const Config&) const = default;
};

// The settings file is a few hundred bytes; anything above this reads as the defaults.
inline constexpr uint64_t kMaxSettingsBytes = 4u << 20;

Json to_json(const Config& config);
// The file's exact text: two-space indentation, the ten keys in order, no final line break.
std::string serialize_config(const Config& config);

// The strict reader of the file's text: any fault gives the defaults for the whole record.
Config parse_config_text(std::string_view text);
// The argument reader of save_config: an object of the record's shape, or the complaint.
Result<Config> read_config_argument(const Json& value);

// <roaming app data>/<identifier>/launcher.json; creates the folder and runs the one-time copy
// from the earlier identifier's folder.
Result<std::filesystem::path> config_path();
Config load_config();
Status store_config(const Config& config);

// The same, under a given roaming application-data folder.
Result<std::filesystem::path> config_path_under(const std::filesystem::path& roaming);
Config load_config_file(const std::filesystem::path& file);
Status store_config_file(const std::filesystem::path& file, const Config& config);

void register_config_commands(CommandTable& table);

}  // namespace tavo
