// A child for the tests that need a second process: it reports what the system says about
// itself, starts a grandchild, makes a link, holds a lock or makes a save backup, so the tests
// can look at a real process from the outside, or kill it half-way.
//   tree              start a sleeping grandchild, print its id, then sleep
//   sleep N           sleep N seconds
//   self              print "priority <n>" and "no_window <0|1>" (POSIX: nice value and own
//                     session; Windows: priority class and no console window)
//   env NAME...       print "NAME=value" or "NAME unset" for each name
//   appdata           print the roaming application-data folder or "error: <text>"
//   stdio CODE        count standard input, write to both outputs, exit with CODE
//   link LINK TARGET  make LINK a folder link to TARGET; print "junction", "symlink" or "none"
//   link-file L T     make L a file link to T; print "symlink" or "none"
//   touch FILE        create FILE
//   lock FILE N       take the lock on FILE, print "locked" or "busy", then hold it N seconds
//   sweep JOB GATE HOLD [check]
//                     hold GATE and JOB as a sweep does (a check: JOB shared), print "holding"
//                     or "busy"; while the file HOLD exists keep them, then let go of JOB, then
//                     of GATE, and print "released"
//   start JOB GATE [shared]
//                     start a job on the lock JOB with its gate GATE: print "waiting" when the
//                     start waits for a sweep, then "started" or "refused"; hold it 120 seconds
//   backup SAVE PLAY  print "copying", back up SAVE into PLAY/save-backups, print the id
//   install EXE SETTINGS SOURCE
//                     print "installing", install SOURCE as a mod of the release package in EXE
//                     (settings file SETTINGS), print "installed" or the error
//   fsr-download EXE SETTINGS BASE ROWS
//                     start the FSR download of a launcher in EXE (its settings file SETTINGS)
//                     from the server at BASE, the files' rows ({name, size, sha256}) in the
//                     JSON file ROWS; print "downloading" once bytes arrive, then wait to be
//                     ended ("ended: <message>" should the run end first)
//   update EXE SETTINGS BASE URL SIZE SHA256
//                     start the self-update of the release package in EXE (its settings file
//                     SETTINGS) from the server at BASE, the package at URL; print
//                     "downloading" once bytes arrive, then wait to be ended
//   open PATH         open PATH for the user; print "opened" or "error: <text>"
//   write-settings EXE SETTINGS EDITS
//                     write_settings of the release package in EXE (its settings file SETTINGS)
//                     with the edits in the JSON text EDITS, held at the second rename of its
//                     write: print "renaming" there and wait to be ended
//   save-mods EXE SETTINGS INPUT
//                     the same for save_mods_state with the JSON text INPUT
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fsr/fsr_state.hpp"
#include "main/dispatcher.hpp"
#include "main/job_locks.hpp"
#include "main/startup.hpp"
#include "mods/mod_install.hpp"
#include "mods/mod_save.hpp"
#include "platform/platform.hpp"
#include "play/runtime_settings.hpp"
#include "play/save_backups.hpp"
#include "streamline/download_job.hpp"
#include "streamline/upscaler_commands.hpp"
#include "update/update_job.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace tavo;

namespace {

int own_priority() {
#ifdef _WIN32
  return static_cast<int>(::GetPriorityClass(::GetCurrentProcess()));
#else
  errno = 0;
  return ::getpriority(PRIO_PROCESS, 0);
#endif
}

bool without_window() {
#ifdef _WIN32
  return ::GetConsoleWindow() == nullptr;
#else
  return ::getsid(0) == ::getpid();
#endif
}

#ifdef _WIN32
constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE

// A junction: a mount-point reparse point, which needs no privilege.
bool make_junction(const fs::path& link, const fs::path& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (h != INVALID_HANDLE_VALUE) {
    std::wstring print = fs::absolute(target).native();
    std::wstring substitute = L"\\??\\" + print;
    // REPARSE_DATA_BUFFER for IO_REPARSE_TAG_MOUNT_POINT: tag, length, reserved, four offsets,
    // then both names, each ending in a NUL.
    std::vector<WORD> data(8 + substitute.size() + 1 + print.size() + 1, 0);
    DWORD* tag = reinterpret_cast<DWORD*>(data.data());
    *tag = IO_REPARSE_TAG_MOUNT_POINT;
    WORD names = static_cast<WORD>((substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t));
    data[2] = static_cast<WORD>(8 + names);
    data[4] = 0;
    data[5] = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data[6] = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    data[7] = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::copy(substitute.begin(), substitute.end(), reinterpret_cast<wchar_t*>(&data[8]));
    std::copy(print.begin(), print.end(),
              reinterpret_cast<wchar_t*>(&data[8 + substitute.size() + 1]));
    DWORD returned = 0;
    made = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(),
                             static_cast<DWORD>(8 + 8 + names), nullptr, 0, &returned, nullptr);
    ::CloseHandle(h);
  }
  if (!made) ::RemoveDirectoryW(link.c_str());
  return made;
}

// Some systems (Wine) report success and make nothing: the entry must be there afterwards.
bool make_symlink(const fs::path& link, const fs::path& target, DWORD kind) {
  return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), kind | kUnprivileged) &&
         ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#endif

std::string make_link(const fs::path& link, const fs::path& target, bool folder) {
#ifdef _WIN32
  if (folder && make_junction(link, target)) return "junction";
  return make_symlink(link, target, folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) ? "symlink" : "none";
#else
  std::error_code ec;
  if (folder)
    fs::create_directory_symlink(target, link, ec);
  else
    fs::create_symlink(target, link, ec);
  return ec ? "none" : "symlink";
#endif
}

int start_tree(const char* self) {
  platform::ProcessSpec spec;
  spec.program = self;
  spec.args = {"sleep", "60"};
  spec.in = platform::Stdio::null;
  auto grandchild = platform::start_process(spec);
  if (!grandchild) {
    std::cerr << grandchild.error() << "\n";
    return 3;
  }
  std::cout << grandchild->id() << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

// Once the job's first bytes have arrived, "downloading"; then waits to be ended.
template <class ReadStatus>
int download_until_ended(ReadStatus read_status) {
  for (;;) {
    const auto status = read_status();
    if (status.state != "running") {
      std::cout << "ended: " << status.message << std::endl;
      return 1;
    }
    if (status.done > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::cout << "downloading" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(120));
  return 0;
}

int sweep(const std::vector<std::string>& args) {
  const JobLock lock{args[1], args[2]};
  std::optional<HeldLocks> held;
  platform::FileLock gate;
  platform::FileLock job;
  if (args.size() == 5) {
    // What a check holds for its moment: the gate alone, the job lock shared.
    auto g = platform::FileLock::take(lock.gate, platform::LockMode::exclusive);
    auto j = platform::FileLock::try_take(lock.job, platform::LockMode::shared);
    if (g && j && g->held() && j->held()) {
      gate = std::move(*g);
      job = std::move(*j);
    }
  } else {
    held = hold_for_sweep(lock);
  }
  const bool holding = held.has_value() || job.held();
  std::cout << (holding ? "holding" : "busy") << std::endl;
  std::error_code ec;
  while (fs::exists(args[3], ec)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (held) held->release();
  job.release();
  gate.release();
  std::cout << "released" << std::endl;
  return 0;
}

int start_a_job(const std::vector<std::string>& args) {
  bool told = false;
  auto held = start_job(JobLock{args[1], args[2]}, args.size() == 4 ? platform::LockMode::shared : platform::LockMode::exclusive,
                        [&told] {
                          if (!std::exchange(told, true)) std::cout << "waiting" << std::endl;
                        });
  std::cout << (held ? "started" : "refused") << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(120));
  return 0;
}

int fsr_download(const std::vector<std::string>& args) {
  App app;
  register_managed_states(app);
  app.set_hosting({args[3], args[3], args[3]});
  DownloadChecks checks;
  std::ifstream rows{fs::path(args[4])};
  for (const Json& row : Json::parse(rows, nullptr, false))
    checks.fsr.push_back({row.value("name", ""), row.value("size", uint64_t{0}), row.value("sha256", "")});
  app.set_download_checks(checks);
  CommandTable table;
  const Site site = Site::at(Install::at(args[1]), args[2]);
  register_upscaler_commands(table, [site] { return site; });
  dispatch_command(app, table, "start_fsr_download", CallArgs::parse(R"({"confirmed":true})"),
                   shell::Reply{[](bool ok, std::string body) {
                     if (!ok) std::cout << "ended: " << body << std::endl;
                   }});
  auto shared = app.state<fsr::Shared>();
  return download_until_ended([&] { return download_status(*shared); });
}

int self_update(const std::vector<std::string>& args) {
  App app;
  register_managed_states(app);
  app.set_hosting({args[3], args[3], args[3]});
  update::Release release;
  release.version = "9.0.0";
  release.name = "v9.0.0";
  release.asset_name = "tavo-do2-recomp-9.0.0.zip";
  release.asset_url = args[4];
  release.size = std::stoull(args[5]);
  release.sha256 = args[6];
  const Site site = Site::at(Install::at(args[1]), args[2]);
  auto shared = app.state<update::Shared>();
  Status started = update::start_update(app, shared, *app.state<setup::Shared>(), *app.state<PlayState>(), release, site);
  if (!started) {
    std::cout << "ended: " << started.error() << std::endl;
    return 1;
  }
  return download_until_ended([&] { return update::update_status(*shared); });
}

// The system's rename, except that the second of a write stops for good, so that a test can
// kill this process between two renames.
RenameFn held_at_second_rename() {
  auto renames = std::make_shared<int>(0);
  return [renames](const fs::path& from, const fs::path& to) {
    if (++*renames == 2) {
      std::cout << "renaming" << std::endl;
      std::this_thread::sleep_for(std::chrono::seconds(120));
    }
    return platform::rename_path(from, to);
  };
}

PlaySite release_site(const std::vector<std::string>& args) {
  return PlaySite{Site::at(Install::at(args[1]), fs::path(args[2])),
                  [](const Config& config, const Install& install) { return plan_game_files(config, install); }};
}

int held_write(const std::vector<std::string>& args) {
  const PlaySite site = release_site(args);
  const Json json = Json::parse(args[3], nullptr, false);
  Status written;
  if (args[0] == "write-settings") {
    auto edits = read_edits(json);
    written = edits ? write_settings(site.site, *edits, held_at_second_rename()) : Status(fail(edits.error()));
  } else {
    PlayState state;
    auto input = mods::read_save_mods_input(json);
    auto list = input ? mods::save_mods_state(site, state, *input, nullptr, held_at_second_rename())
                      : Result<mods::ModsList>(fail(input.error()));
    if (!list) written = fail(list.error());
  }
  std::cout << (written ? std::string("written") : "error: " + written.error()) << std::endl;
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string mode = args.empty() ? "" : args[0];
  if (mode == "tree") return start_tree(argv[0]);
  if (mode == "sleep" && args.size() == 2) {
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args[1])));
    return 0;
  }
  if (mode == "self") {
    std::cout << "priority " << own_priority() << "\nno_window " << (without_window() ? 1 : 0)
              << "\n";
    return 0;
  }
  if (mode == "env") {
    for (size_t i = 1; i < args.size(); ++i) {
      auto value = platform::get_env(args[i]);
      std::cout << args[i] << (value ? "=" + *value : std::string(" unset")) << "\n";
    }
    return 0;
  }
  if (mode == "appdata") {
    auto folder = platform::roaming_app_data();
    std::cout << (folder ? platform::path_text(*folder) : "error: " + folder.error()) << "\n";
    return 0;
  }
  if (mode == "stdio" && args.size() == 2) {
    size_t count = 0;
    while (std::cin.get() != std::char_traits<char>::eof()) ++count;
    std::cout << "stdin " << count << "\n";
    std::cerr << "to stderr\n";
    return std::stoi(args[1]);
  }
  if ((mode == "link" || mode == "link-file") && args.size() == 3) {
    std::cout << make_link(args[1], args[2], mode == "link") << "\n";
    return 0;
  }
  if (mode == "touch" && args.size() == 2) {
    std::ofstream(fs::path(args[1])) << "touched\n";
    return 0;
  }
  if (mode == "backup" && args.size() == 3) {
    std::cout << "copying" << std::endl;
    auto id = write_save_backup(fs::path(args[1]), fs::path(args[2]), "", std::chrono::system_clock::now());
    std::cout << (id ? *id : "error: " + id.error()) << std::endl;
    return id ? 0 : 1;
  }
  if ((mode == "write-settings" || mode == "save-mods") && args.size() == 4) return held_write(args);
  if (mode == "install" && args.size() == 4) {
    const PlaySite site = release_site(args);
    PlayState state;
    std::cout << "installing" << std::endl;
    auto list = mods::install_mod_folder(site, state, args[3]);
    std::cout << (list ? std::string("installed") : "error: " + list.error()) << std::endl;
    return list ? 0 : 1;
  }
  if (mode == "fsr-download" && args.size() == 5) return fsr_download(args);
  if (mode == "update" && args.size() == 7) return self_update(args);
  if (mode == "open" && args.size() == 2) {
    Status opened = platform::open_for_user(args[1]);
    std::cout << (opened ? std::string("opened") : "error: " + opened.error()) << std::endl;
    return opened ? 0 : 1;
  }
  if (mode == "sweep" && (args.size() == 4 || (args.size() == 5 && args[4] == "check"))) return sweep(args);
  if (mode == "start" && (args.size() == 3 || (args.size() == 4 && args[3] == "shared"))) return start_a_job(args);
  if (mode == "lock" && (args.size() == 3 || (args.size() == 4 && args[3] == "shared"))) {
    auto lock = platform::FileLock::try_take(args[1], args.size() == 4 ? platform::LockMode::shared
                                                                       : platform::LockMode::exclusive);
    if (!lock) {
      std::cout << "error: " << lock.error() << std::endl;
      return 1;
    }
    std::cout << (lock->held() ? "locked" : "busy") << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args[2])));
    return 0;
  }
  std::cerr << "unknown mode\n";
  return 64;
}
