// Stand-in game for Windows, installed as tavo.exe: the counterpart of tavo_game.py, driven by
// the same scenario files (see that script's header). It records how it was started into
// standin-game.json (or the scenario's "record"), may hold while a file exists, leaves the
// scenario's files and shader blocks, and ends with the scenario's exit code, or with a real
// crash: "signal" raises the Windows exception that the POSIX signal stands for.
#include "standin.hpp"

using namespace standin;

namespace {

Json load_scenario() {
  fs::path path;
  if (auto named = env("TAVO_STANDIN_GAME_SCENARIO"); named && !named->empty())
    path = path_of(*named);
  else
    path = fs::current_path() / L"standin-game-scenario.json";
  auto text = read_file(path);
  if (!text) return Json::object();
  return Json::parse(*text);
}

}  // namespace

int main() {
  const Json scenario = load_scenario();
  const fs::path here = fs::current_path();
  const fs::path record = scenario.contains("record") ? path_of(scenario["record"].get<std::string>())
                                                      : here / L"standin-game.json";
  Json seen = nullptr;
  if (is_file(here / L"drav.ini"))
    if (auto text = read_file(here / L"drav.ini")) seen = *text;
  write_atomically(record, Json{{"argv", arguments()},
                                {"cwd", current_folder()},
                                {"env", environment()},
                                {"pid", ::GetCurrentProcessId()},
                                {"drav_ini", seen}}
                               .dump(2));

  if (scenario.contains("hold")) {
    const fs::path hold = path_of(scenario["hold"].get<std::string>());
    const ULONGLONG deadline = ::GetTickCount64() + 600000;
    std::error_code ec;
    while (fs::exists(hold, ec) && ::GetTickCount64() < deadline) ::Sleep(20);
  }
  if (scenario.contains("sleep")) ::Sleep(static_cast<DWORD>(scenario["sleep"].get<double>() * 1000));
  const Json files = scenario.value("files", Json::object());
  for (const auto& [name, text] : files.items()) write_file(here / path_of(name), text.get<std::string>());
  auto missing = env("DRAV_NVN_DUMP_MISSING");
  if (missing && scenario.contains("missing")) {
    std::error_code ec;
    fs::create_directories(path_of(*missing), ec);
    for (const auto& name : scenario["missing"]) write_file(path_of(*missing) / path_of(name.get<std::string>()), std::string(16, '\0'));
  }
  if (scenario.contains("signal")) crash(exception_for_signal(scenario["signal"].get<int>()));
  ::ExitProcess(scenario.contains("exit") ? exit_code(scenario["exit"]) : 0);
}
