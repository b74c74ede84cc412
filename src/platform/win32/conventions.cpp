// How Windows names programs and writes search paths: the names the launcher uses are its own.
#include "platform/platform.hpp"

namespace tavo::platform {

SearchPathStyle search_path_style() { return SearchPathStyle::semicolons_and_quotes; }

std::string program_file_name(const std::string& windows_name) { return windows_name; }

fs::path venv_python(const fs::path& venv) { return venv / "Scripts" / "python.exe"; }

ScriptShell tool_script_shell() { return ScriptShell::powershell; }

}  // namespace tavo::platform
