#pragma once
// The system's texts for what the tests provoke, as each platform words them.
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.hpp"

namespace tavo::testing {

// A file put in place of a folder: POSIX says the target is a folder, Windows denies access.
inline std::string file_over_folder_error() {
#ifdef _WIN32
  return platform::error_text(ERROR_ACCESS_DENIED);
#else
  return platform::error_text(std::make_error_code(std::errc::is_a_directory));
#endif
}

// What the launcher answers for a link it will not write through.
inline std::string link_refused_error() {
  return platform::error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

}  // namespace tavo::testing
