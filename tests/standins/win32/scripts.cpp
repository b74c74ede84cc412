// The smaller stand-in scripts on Windows: report.py, build_cache.py and make_layout.py, each
// doing what its Python namesake's header says.
#include "scripts.hpp"

namespace standin {
namespace {

// Gives the argument after the first match of the name. The loop stops one short of the end, so a
// name standing last has no value and yields the same empty string as an absent one; the callers
// test for empty only.
std::string option(const std::vector<std::string>& args, const std::string& name) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return {};
}

// A failed copy is told on standard error and the caller goes on with its next file. Missing
// parent folders are made first, and an existing target is overwritten.
void copy_into(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) say("cannot copy " + text_of(from) + " to " + text_of(to) + ": " + ec.message(), true);
}

// Leaves an empty file, emptying one that already exists. For a bare name the parent path is
// empty; ec takes whatever create_directories makes of that, and the file lands in the current
// folder.
void touch(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  write_file(file, "");
}

// The engine with the stand-in game beside it, as the launcher finds them.
void copy_engine(const fs::path& here, const fs::path& script) {
  copy_into(here / L"tavo_setup.py", script);
  // The game comes from the folder of the running interpreter, not from the folder of the scripts.
  copy_into(own_path().parent_path() / L"tavo_game.exe", script.parent_path() / L"tavo_game.exe");
}

}  // namespace

int run_report(const std::vector<std::string>& args) {
  std::string root = option(args, "--root");
  if (root.empty()) root = current_folder();
  const fs::path record = path_of(root) / L"work" / L"reports" / L"standin-report.json";
  // Checked before the record is written, because write_atomically would create the missing folder
  // and the run would then end with 0 instead of 1.
  if (!fs::is_directory(record.parent_path())) {
    say("report.py: no reports folder at " + text_of(record.parent_path()), true);
    return 1;
  }
  write_atomically(record, Json{{"argv", args},
                                {"cwd", current_folder()},
                                {"env", environment()},
                                {"pid", ::GetCurrentProcessId()}}
                               .dump(2));
  return 0;
}

int run_build_cache(const std::vector<std::string>& args) {
  // The marker is written before the hold file is looked at, so whoever sees it knows that the run
  // has begun.
  touch(L"standin-cache.started");
  // 60000 ms: a hold file that is not removed delays the run by a minute at most.
  const ULONGLONG deadline = ::GetTickCount64() + 60000;
  std::error_code ec;
  while (fs::exists(L"standin-cache.hold", ec) && ::GetTickCount64() < deadline) ::Sleep(20);
  write_atomically(fs::current_path() / L"standin-cache.json", Json{{"argv", args}, {"cwd", current_folder()}}.dump(2));
  say("built the cache");
  say("no warnings", true);
  return 0;
}

int run_make_layout(const fs::path& script, const std::vector<std::string>& args) {
  if (args.size() < 2 || (args[0] != "release" && args[0] != "repo")) {
    say("usage: make_layout.py release|repo <folder> [--launcher <exe>]", true);
    return 2;
  }
  const fs::path here = script.parent_path();
  const fs::path folder = fs::absolute(path_of(args[1]));
  fs::path exe_folder = folder;
  if (args[0] == "release") {
    // The release package's own Python is this interpreter.
    copy_into(own_path(), folder / L"tools" / L"python" / L"python.exe");
    copy_engine(here, folder / L"engine" / L"tavo_setup.py");
    copy_into(here / L"report.py", folder / L"tools" / L"report.py");
    copy_into(here / L"build_cache.py", folder / L"tools" / L"shader-cache" / L"build_cache.py");
    touch(folder / L"tools" / L"spirv_harness" / L"spirv_harness.exe");
    fs::create_directories(folder / L"runtime");
    fs::create_directories(folder / L"locales");
  } else {
    touch(folder / L"zq4" / L"recomp" / L"zq4do2" / L"config.py");
    touch(folder / L"third_party" / L"pylk-recomp" / L"runtime" / L"CMakeLists.txt");
    copy_engine(here, folder / L"tools" / L"setup" / L"tavo_setup.py");
    copy_into(here / L"report.py", folder / L"tools" / L"report.py");
    copy_into(here / L"play-tavo.cmd", folder / L"tools" / L"run" / L"play-tavo.cmd");
    fs::create_directories(folder / L"tavo");
    // A checkout gets the launcher in its build folder; a release package keeps it at the top.
    exe_folder = folder / L"build";
  }
  fs::create_directories(exe_folder);
  if (std::string launcher = option(args, "--launcher"); !launcher.empty())
    copy_into(path_of(launcher), exe_folder / path_of(launcher).filename());
  // The one line on standard output is the launcher's folder; failed copies go to standard error,
  // so a caller can read the path alone.
  say(text_of(exe_folder));
  return 0;
}

}  // namespace standin
