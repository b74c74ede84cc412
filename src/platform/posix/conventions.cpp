// How POSIX names programs and writes search paths, where the launcher follows Windows names.
#include "platform/platform.hpp"

namespace tavo::platform {

SearchPathStyle search_path_style() { return SearchPathStyle::colons; }

std::string program_file_name(const std::string& windows_name) {
  std::string name = windows_name;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  // Debian installs the Python 3 interpreter as python3; a bare "python" is often missing.
  if (name == "python") return "python3";
  return name;
}

fs::path system_tool_path(const std::string& windows_name) {
  const std::string name = program_file_name(windows_name);
  // The archives the launcher unpacks are zips, which GNU tar cannot read.
  if (name == "tar") return "bsdtar";
  return name;
}

fs::path venv_python(const fs::path& venv) { return venv / "bin" / "python"; }

ScriptShell tool_script_shell() { return ScriptShell::posix_sh; }

ScriptInterpreter command_interpreter() { return {"/bin/sh", {}}; }

bool same_env_name(std::string_view a, std::string_view b) { return a == b; }

}  // namespace tavo::platform
