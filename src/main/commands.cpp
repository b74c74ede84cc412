// The command table: each subsystem adds its own rows.
#include "main/config.hpp"
#include "main/dispatcher.hpp"

namespace tavo {

CommandTable build_command_table() {
  CommandTable table;
  register_config_commands(table);
  return table;
}

}  // namespace tavo
