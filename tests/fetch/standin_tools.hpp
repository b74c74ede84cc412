#pragma once
// Where the tests that run curl and tar find them. Windows 10 and later keep curl.exe and
// tar.exe in the system folder; Wine has neither, so there the launcher falls back to the bare
// names, found on PATH: the stand-ins built into <tests>/standins/tools go first on the test
// process's PATH (a folder of their own, so no other stand-in is found by name).
#ifdef _WIN32
#include <winsock2.h>  // before the windows.h of scoped_env.hpp, so the sockets of a server still fit
#endif

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fetch/tool_run.hpp"
#include "support/scoped_env.hpp"
#include "support/standins.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {

inline void use_standin_tools() {
#ifdef _WIN32
  if (fetch::system_tool_path("curl.exe").has_parent_path()) return;  // the system's own
  static const ScopedEnv path("PATH", platform::path_text(standins_dir() / "tools") + ";" +
                                          platform::get_env("PATH").value_or(""));
#endif
}

// For a scope, the tar the launcher runs unpacks as always, then also writes "<member>: <said>"
// to standard error and exits with 1, as tar does for a warning or an error it met on the way.
// Windows: the stand-in's TAVO_STANDIN_TAR_WARNING. POSIX: a bsdtar of the test's own goes
// first on PATH and runs the real one.
class TarThatAlsoSays {
 public:
  explicit TarThatAlsoSays(const std::string& said) {
#ifdef _WIN32
    use_standin_tools();
    env_ = std::make_unique<ScopedEnv>("TAVO_STANDIN_TAR_WARNING", said);
#else
    const std::string path = platform::get_env("PATH").value_or("");
    std::string real;
    for (size_t start = 0; real.empty() && start <= path.size();) {
      size_t end = std::min(path.find(':', start), path.size());
      const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / "bsdtar";
      std::error_code ec;
      if (end > start && std::filesystem::is_regular_file(candidate, ec)) real = candidate.string();
      start = end + 1;
    }
    const std::filesystem::path script = dir_ / "bsdtar";
    // `said` is a test's own plain text: no quote or $ in it.
    write_text(script, "#!/bin/sh\n\"" + real + "\" \"$@\" || exit $?\nprintf '%s\\n' \"bsdtar: member: " + said +
                           "\" 'bsdtar: Error exit delayed from previous errors.' >&2\nexit 1\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    env_ = std::make_unique<ScopedEnv>("PATH", dir_.path().string() + ":" + path);
#endif
  }

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace tavo::testing
