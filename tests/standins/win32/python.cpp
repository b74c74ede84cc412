// Stand-in of the Python interpreter on Windows, where the tests have no Python: run as
// `python.exe [-u] <script> <arguments>`, it plays the stand-in script of that file name
// (tavo_setup.py, report.py, build_cache.py, make_layout.py). A release package's
// tools/python/python.exe is a copy of it. `python.exe --sleep <seconds>` is the child that
// the engine's "child" action leaves behind.
#include "scripts.hpp"

using namespace standin;

int main() {
  const std::vector<std::string> args = arguments();
  size_t at = 0;
  while (at < args.size() && args[at] == "-u") ++at;  // unbuffered: this interpreter never buffers
  if (at + 1 < args.size() && args[at] == "--sleep") {
    ::Sleep(static_cast<DWORD>(std::stod(args[at + 1]) * 1000));
    return 0;
  }
  if (at >= args.size()) {
    say("usage: python.exe [-u] <script> [arguments]", true);
    return 2;
  }
  const fs::path script = fs::absolute(path_of(args[at]));
  const std::vector<std::string> rest(args.begin() + static_cast<long>(at) + 1, args.end());
  if (!is_file(script)) {
    say("python.exe: can't open file '" + text_of(script) + "': [Errno 2] No such file or directory", true);
    return 2;
  }
  const std::wstring name = script.filename().native();
  if (name == L"tavo_setup.py") return run_engine(script, rest);
  if (name == L"report.py") return run_report(rest);
  if (name == L"build_cache.py") return run_build_cache(rest);
  if (name == L"make_layout.py") return run_make_layout(script, rest);
  say("python.exe: this stand-in does not know the script " + text_of(script), true);
  return 2;
}
