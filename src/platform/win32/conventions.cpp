// How Windows names programs and writes search paths: the names the launcher uses are its own.
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo::platform {

SearchPathStyle search_path_style() { return SearchPathStyle::semicolons_and_quotes; }

std::string program_file_name(const std::string& windows_name) { return windows_name; }

fs::path system_tool_path(const std::string& windows_name) {
  const fs::path root = path_from_utf8(get_env("SystemRoot").value_or("C:\\Windows"));
  fs::path candidate = root / "System32" / path_from_utf8(windows_name);
  std::error_code ec;
  if (fs::is_regular_file(candidate, ec)) return candidate;
  return path_from_utf8(windows_name);
}

fs::path venv_python(const fs::path& venv) { return venv / "Scripts" / "python.exe"; }

ScriptShell tool_script_shell() { return ScriptShell::powershell; }

}  // namespace tavo::platform
