#pragma once
// Where the tests find the stand-ins (tests/standins/README.md). On POSIX they are the Python
// scripts in the source tree. Windows has no Python here: the stand-in interpreter (python.exe,
// which plays the stand-in scripts by their names) and the stand-in game (tavo_game.exe) are
// built into <tests>/standins, beside copies of the scripts and the Windows launch script.
#include <filesystem>
#include <string_view>

#include "platform/platform.hpp"

namespace tavo::testing {

inline std::filesystem::path standins_dir() {
#ifdef _WIN32
  auto exe = platform::executable_path();
  return (exe ? exe->parent_path() : std::filesystem::path(".")) / "standins";
#else
  return TAVO_STANDINS_DIR;
#endif
}

inline std::filesystem::path standin(std::string_view name) { return standins_dir() / name; }

// What the launcher starts as tavo.exe.
inline std::filesystem::path standin_game() {
#ifdef _WIN32
  return standin("tavo_game.exe");
#else
  return standin("tavo_game.py");
#endif
}

// A program placed where a layout expects it: a link on POSIX (a release package's python.exe
// links to the machine's interpreter), a copy on Windows, where Wine cannot make links.
inline void place_program(const std::filesystem::path& program, const std::filesystem::path& at) {
  std::filesystem::create_directories(at.parent_path());
#ifdef _WIN32
  std::filesystem::copy_file(program, at, std::filesystem::copy_options::overwrite_existing);
#else
  std::filesystem::create_symlink(program, at);
#endif
}

// The stand-in engine script with the stand-in game beside it, where the engine installs the
// game from.
inline void install_engine(const std::filesystem::path& script) {
  std::filesystem::create_directories(script.parent_path());
  std::filesystem::copy_file(standin("tavo_setup.py"), script);
  std::filesystem::copy_file(standin_game(), script.parent_path() / standin_game().filename());
}

}  // namespace tavo::testing
