#pragma once
// Where the tests that run curl and tar find them. Windows 10 and later keep curl.exe and
// tar.exe in the system folder; Wine has neither, so there the launcher falls back to the bare
// names, found on PATH: the stand-ins built into <tests>/standins/tools go first on the test
// process's PATH (a folder of their own, so no other stand-in is found by name).
#include "fetch/tool_run.hpp"
#include "support/scoped_env.hpp"
#include "support/standins.hpp"

namespace tavo::testing {

inline void use_standin_tools() {
#ifdef _WIN32
  if (fetch::system_tool_path("curl.exe").has_parent_path()) return;  // the system's own
  static const ScopedEnv path("PATH", platform::path_text(standins_dir() / "tools") + ";" +
                                          platform::get_env("PATH").value_or(""));
#endif
}

}  // namespace tavo::testing
