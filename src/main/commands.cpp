// The command table: each subsystem adds its own rows.
#include "main/config.hpp"
#include "main/dispatcher.hpp"
#include "main/folder_commands.hpp"
#include "main/locales.hpp"
#include "main/pickers.hpp"
#include "mods/mod_commands.hpp"
#include "nup/nup_commands.hpp"
#include "play/play_command.hpp"
#include "play/reports.hpp"
#include "play/runtime_settings.hpp"
#include "play/saves.hpp"
#include "play/steam.hpp"
#include "setup/clean_up.hpp"
#include "setup/dump_scan.hpp"
#include "setup/setup_runner.hpp"
#include "setup/setup_status.hpp"
#include "streamline/upscaler_commands.hpp"
#include "update/update_commands.hpp"

namespace tavo {

// Each register call receives the same local table, which then goes to the caller by value. Rows
// are keyed by command name and a later row replaces an earlier one of that name, so names have to
// be unique across subsystems, and for a repeated name the order of these calls decides which row
// wins. A new subsystem needs its call here, since dispatch_command returns false for a name
// without a row.
CommandTable build_command_table() {
  CommandTable table;
  register_config_commands(table);
  register_locale_commands(table);
  register_folder_commands(table);
  register_picker_commands(table);
  register_settings_commands(table);
  register_play_commands(table);
  register_report_commands(table);
  register_steam_commands(table);
  setup::register_dump_commands(table);
  nup::register_nup_commands(table);
  setup::register_clean_commands(table);
  register_save_commands(table);
  setup::register_setup_commands(table);
  setup::register_setup_status_commands(table);
  register_upscaler_commands(table);
  update::register_update_subsystem_commands(table);
  mods::register_mods_commands(table);
  return table;
}

}  // namespace tavo
