// The command table: each subsystem adds its own rows.
#include "main/config.hpp"
#include "main/dispatcher.hpp"
#include "main/folder_commands.hpp"
#include "main/locales.hpp"
#include "main/pickers.hpp"
#include "nup/nup_commands.hpp"
#include "play/saves.hpp"
#include "setup/clean_up.hpp"
#include "setup/dump_scan.hpp"

namespace tavo {

CommandTable build_command_table() {
  CommandTable table;
  register_config_commands(table);
  register_locale_commands(table);
  register_folder_commands(table);
  register_picker_commands(table);
  setup::register_dump_commands(table);
  nup::register_nup_commands(table);
  setup::register_clean_commands(table);
  register_save_commands(table);
  return table;
}

}  // namespace tavo
