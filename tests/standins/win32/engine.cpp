// The stand-in build engine on Windows: tavo_setup.py as the stand-in interpreter plays it. The
// same command line, scenario files and actions as the script (its header lists them); where
// the script records its nice value and session, this records the priority class and whether
// it has a console window. "signal" ends the engine by the Windows exception that the POSIX
// signal stands for.
#include <chrono>

#include "scripts.hpp"

namespace standin {
namespace {

// The order in which build() runs the steps. Each name is also the key of its entry in
// status.json, the word matched against --skip and the key for title(), so a new step needs a
// title there too.
const std::vector<std::string> kRepoSteps = {"doctor", "sources", "vastel", "runtime", "ingest",
                                             "lift",   "link",    "streamline", "done"};
const std::vector<std::string> kReleaseSteps = {"tools", "doctor", "ingest", "lift", "link", "streamline", "done"};

// Throws for a name without an entry, as at() does not fall back to an empty title.
std::string title(const std::string& step) {
  static const std::map<std::string, std::string> titles = {
      {"tools", "Getting the compiler"},   {"doctor", "Checking this machine"},
      {"sources", "Fetching the build sources"}, {"vastel", "Getting the renderer"},
      {"runtime", "Building the runtime"}, {"ingest", "Reading the game files"},
      {"lift", "Recompiling the game code"}, {"link", "Linking the game"},
      {"streamline", "Setting up DLSS"},   {"done", "Finishing"}};
  return titles.at(step);
}

// The paths stay as the text given on the command line; `skip` is a comma-separated list that
// build() takes apart.
struct Args {
  std::string repo, install, exefs, romfs, skip;
  bool no_streamline = false;
};

// Maps each option name to the string it fills, so the loop needs no branch per option. An option
// in last place has no value to take and is reported as unrecognized.
std::optional<Args> parse(const std::vector<std::string>& argv) {
  Args args;
  std::map<std::string, std::string*> options = {{"--repo", &args.repo},   {"--install", &args.install},
                                                 {"--exefs", &args.exefs}, {"--romfs", &args.romfs},
                                                 {"--skip", &args.skip}};
  // Records which options appeared, so a required one given with an empty value still counts as
  // present.
  std::set<std::string> given;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--no-streamline") {
      args.no_streamline = true;
    } else if (auto it = options.find(argv[i]); it != options.end() && i + 1 < argv.size()) {
      *it->second = argv[++i];
      // `i` already stands on the value, so the option's name is one place back.
      given.insert(argv[i - 1]);
    } else {
      say("tavo_setup.py: error: unrecognized arguments: " + argv[i], true);
      return std::nullopt;
    }
  }
  // Stops at the first one missing and names that one alone.
  for (const char* required : {"--repo", "--install", "--exefs", "--romfs"})
    if (!given.count(required)) {
      say(std::string("tavo_setup.py: error: the following arguments are required: ") + required, true);
      return std::nullopt;
    }
  return args;
}

// Ends the run's own handles to its standard output and standard error; the null device takes
// their place so nothing written later fails. The console goes too: Wine's headless console
// host, started for a console program run without a window, inherits copies of the engine's
// handles and would hold the launcher's pipes open until the engine ends.
void close_output() {
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    // The old handle is kept until the null device has taken its place, so the process has no
    // moment with a closed standard handle.
    HANDLE old = ::GetStdHandle(which);
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ::SetStdHandle(which, null);
    if (old && old != INVALID_HANDLE_VALUE) ::CloseHandle(old);
  }
  ::FreeConsole();
}

// A child that sleeps, outliving the engine: the stand-in interpreter itself. With keep_pipes it
// inherits the engine's standard output and standard error, so it holds the launcher's pipes;
// otherwise it inherits the null device alone, as a child whose output is redirected.
DWORD start_child(double seconds, bool keep_pipes) {
  // Marks the null device as inheritable; a handle named in the child's inheritance list must be.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  HANDLE out = null, err = null;
  // The duplicates are inheritable whatever the engine's own handles are, and can be closed below
  // without ending the engine's output.
  if (keep_pipes) {
    ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetCurrentProcess(), &out, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(), &err, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
  }
  // Only these handles are inherited, never the engine's own pipes by accident.
  HANDLE handles[3] = {null, out, err};
  // Without pipes, `out` and `err` are the null handle again, so the list needs just its first
  // entry. The array has to live until the attribute list is deleted, because the list keeps a
  // pointer to it.
  const DWORD count = keep_pipes ? 3 : 1;
  // The first call has no buffer and serves only to learn the size needed; the second one sets up
  // the list in `storage`.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  ::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                              nullptr, nullptr);
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure. Together with EXTENDED_STARTUPINFO_PRESENT it
  // makes CreateProcessW read the attribute list behind the plain startup fields.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = attributes;
  // The quotes keep a path with spaces in one piece. The line is a variable of its own because
  // CreateProcessW may write into the buffer it is given.
  std::wstring line = L"\"" + own_path().native() + L"\" --sleep " + std::to_wstring(seconds);
  PROCESS_INFORMATION info{};
  // Stays 0 when the child could not be started, which play() answers by ending the engine with
  // code 3.
  DWORD id = 0;
  if (::CreateProcessW(own_path().c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                       &info)) {
    id = info.dwProcessId;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  } else {
    say("cannot start the child: system error " + std::to_string(::GetLastError()), true);
  }
  ::DeleteProcThreadAttributeList(attributes);
  // Without pipes these are the null handle itself, which is closed once below.
  if (out != null) ::CloseHandle(out);
  if (err != null) ::CloseHandle(err);
  ::CloseHandle(null);
  return id;
}

// Plays scenario actions against one status record. The record is read from status.json on
// construction, changed in memory and written back whole by save_status(), so a later run carries
// on from what an earlier one left.
class Engine {
 public:
  Engine(Args args, fs::path script_folder) : args_(std::move(args)), here_(std::move(script_folder)) {
    // A release package carries its own Python beside the engine.
    release_ = is_file(path_of(args_.repo) / L"tools" / L"python" / L"python.exe");
    // Has to be set before load_status(), which reads from this path.
    status_path_ = path_of(args_.install) / L"setup" / L"status.json";
    status_ = load_status();
  }

  // Carries out one action, chosen by the first key in this chain that it contains; other keys
  // such as "text", "pace" or "stream" then act as its settings. That is why the line actions come
  // before "stream". Some actions end the process and do not return.
  void play(const Json& action) {
    // "stream" names the output of a line action; as an object it is an action of its own.
    const bool to_stderr = action.contains("stream") && action["stream"] == "stderr";
    if (action.contains("print")) {
      say(text(action["print"]), to_stderr);
    } else if (action.contains("raw")) {
      write_to(to_stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE,
               bytes(action["raw"].get<std::string>(), action.value("encoding", "utf-8")));
    } else if (action.contains("lines")) {
      const std::string pattern = action.value("text", "line {}");
      const int count = action["lines"].get<int>();
      // Writes up to 1000 lines at a time: a count of 2500 goes out as 1000, 1000 and 500.
      for (int first = 1; first <= count; first += 1000) {
        std::string chunk;
        for (int i = first; i <= std::min(first + 999, count); ++i) chunk += replace_all(pattern, "{}", std::to_string(i)) + "\n";
        write_to(to_stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, chunk);
      }
    } else if (action.contains("stream")) {
      stream(action["stream"]);
    } else if (action.contains("progress_flood")) {
      const Json& log_every = action.contains("log_every") ? action["log_every"] : Json();
      // A "progress_flood" of null asks for an endless flood, and a missing or non-numeric
      // "log_every" becomes 0, which turns the log lines off.
      progress_flood(action["progress_flood"], text(action.value("message", Json("Working"))),
                     log_every.is_number() ? log_every.get<int64_t>() : 0);
    } else if (action.contains("progress")) {
      const Json& p = action["progress"];
      say("@progress " + text(p[0]) + " " + text(p[1]) + " x " + text(p[2]));
    } else if (action.contains("error")) {
      // A line break in the message would split the @error line, so it is written as a backslash
      // and an n.
      say("@error " + replace_all(text(action["error"]), "\n", "\\n"));
    } else if (action.contains("step")) {
      set_step(action["step"].get<std::string>(), action.value("state", "running"));
    } else if (action.contains("state")) {
      status_["state"] = action["state"];
      save_status();
    } else if (action.contains("status_text")) {
      // Writes the text as it stands, valid JSON or not. The record in memory does not change, so
      // the next "step" or "state" action replaces this file.
      std::error_code ec;
      fs::create_directories(status_path_.parent_path(), ec);
      write_file(status_path_, action["status_text"].get<std::string>());
    } else if (action.contains("build")) {
      // The value of "build" is not looked at, only its presence. Without a pace the build does
      // not pause.
      build(action.value("pace", 0.0));
    } else if (action.contains("install_game")) {
      install_game();
    } else if (action.contains("write")) {
      const std::string& base = action.value("base", "install") == "repo" ? args_.repo : args_.install;
      const fs::path path = path_of(base) / path_of(action["write"].get<std::string>());
      std::error_code ec;
      fs::create_directories(path.parent_path(), ec);
      write_file(path, action.value("text", ""));
    } else if (action.contains("sleep")) {
      ::Sleep(static_cast<DWORD>(action["sleep"].get<double>() * 1000));
    } else if (action.contains("wait_for")) {
      const fs::path gate = path_of(action["wait_for"].get<std::string>());
      // A gate that does not appear within ten minutes ends the engine with code 3, so a test that
      // stopped early does not leave it waiting for good.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
      std::error_code ec;
      while (!fs::exists(gate, ec)) {
        if (std::chrono::steady_clock::now() > deadline) {
          say("the gate " + action["wait_for"].get<std::string>() + " never opened", true);
          ::ExitProcess(3);
        }
        ::Sleep(20);
      }
    } else if (action.contains("hang")) {
      for (;;) ::Sleep(INFINITE);
    } else if (action.contains("child")) {
      DWORD id = start_child(action["child"].get<double>(), action.value("keep_pipes", false));
      if (id == 0) ::ExitProcess(3);
      // Comes after the start, so the file's existence tells a waiting test that the child is
      // running.
      if (action.contains("pid_file")) write_atomically(path_of(action["pid_file"].get<std::string>()), std::to_string(id));
    } else if (action.contains("close_output")) {
      close_output();
    } else if (action.contains("exit")) {
      ::ExitProcess(exit_code(action["exit"]));
    } else if (action.contains("signal")) {
      crash(exception_for_signal(action["signal"].get<int>()));
    } else {
      // A misspelt action ends the run with an error that shows it, instead of being passed over.
      say("unknown scenario action " + action.dump(), true);
      ::ExitProcess(3);
    }
  }

 private:
  // Strings come out without quotes and other values as JSON text, so a scenario may write 5 or
  // "5".
  static std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

  // The search goes on behind the inserted text, so a replacement that contains `what` is not
  // replaced again. `what` must not be empty, or the loop would find it at each position without
  // end; the callers pass fixed patterns.
  static std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
      text.replace(at, what.size(), with);
    return text;
  }

  // latin-1 turns U+0000..U+00FF into single bytes, so "\u00ff" writes a byte that is not UTF-8.
  static std::string bytes(const std::string& text, const std::string& encoding) {
    if (encoding != "latin-1") return text;
    std::string out;
    for (wchar_t c : wide(text)) out.push_back(static_cast<char>(c & 0xFF));
    return out;
  }

  // Parsing without exceptions turns broken text into a value that is not an object, so a missing,
  // unreadable or malformed record gives the same blank one. "steps" is added when absent because
  // the other methods index it without checking.
  Json load_status() const {
    if (auto text = read_file(status_path_)) {
      Json value = Json::parse(*text, nullptr, false);
      if (value.is_object()) {
        if (!value.contains("steps")) value["steps"] = Json::array();
        return value;
      }
    }
    return Json{{"state", ""}, {"step", ""}, {"steps", Json::array()}};
  }

  void save_status() const { write_atomically(status_path_, status_.dump(2)); }

  // The last entry with this name and a text state decides; entries of another form are passed
  // over. Nothing is returned for a step not yet recorded.
  std::optional<std::string> step_state(const std::string& name) const {
    std::optional<std::string> state;
    for (const auto& entry : status_["steps"])
      if (entry.is_object() && entry.value("name", "") == name && entry.contains("state") && entry["state"].is_string())
        state = entry["state"].get<std::string>();
    return state;
  }

  // Removes the step's old entry and appends the new one, so a step appears once and the list
  // follows the order of the latest changes. "step" goes on naming it after it is done, until
  // another step is set.
  void set_step(const std::string& name, const std::string& state) {
    status_["step"] = name;
    Json kept = Json::array();
    for (const auto& entry : status_["steps"])
      if (!(entry.is_object() && entry.value("name", "") == name)) kept.push_back(entry);
    kept.push_back(Json{{"name", name}, {"state", state}});
    status_["steps"] = kept;
    save_status();
  }

  fs::path game_path() const {
    if (release_) return path_of(args_.install) / L"tavo.exe";
    return path_of(args_.repo) / L"tavo" / L"build" / L"200" / L"boot-mirel" / L"tavo.exe";
  }

  // Overwriting lets a repeated build or a second install action replace the game already there.
  void install_game() const {
    const fs::path target = game_path();
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(here_ / L"tavo_game.exe", target, fs::copy_options::overwrite_existing, ec);
  }

  // Spreads the lines over about `pace` seconds: 2 seconds and 40 lines give 50 ms after each.
  // `count` must be above zero, since the pause is divided by it.
  void counted(const std::string& pattern, int count, double pace) {
    for (int i = 1; i <= count; ++i) {
      say(replace_all(replace_all(pattern, "{1}", std::to_string(count)), "{0}", std::to_string(i)));
      ::Sleep(static_cast<DWORD>(pace * 1000 / count));
    }
  }

  // n @progress lines and m log lines, mixed evenly and spread over about s seconds.
  static void stream(const Json& spec) {
    const int64_t progress = spec.value("progress", int64_t{0});
    const int64_t lines = spec.value("lines", int64_t{0});
    const std::string message = text(spec.value("message", Json("Working")));
    const double seconds = spec.value("seconds", 0.0);
    // At least one slice, so that log lines are still written when no progress lines are asked
    // for.
    const int64_t slices = std::max<int64_t>(1, progress);
    const auto start = std::chrono::steady_clock::now();
    int64_t written = 0;
    for (int64_t index = 1; index <= slices; ++index) {
      // Whole-number division of the running total shares out the lines without losing any: 5
      // lines over 2 slices go out as 2 and then 3.
      const int64_t upto = lines * index / slices;
      std::string chunk;
      for (int64_t i = written + 1; i <= upto; ++i) chunk += "build line " + std::to_string(i) + "\n";
      written = upto;
      if (index <= progress) chunk += "@progress " + std::to_string(index) + " " + std::to_string(progress) + " x " + message + "\n";
      if (!write_to(STD_OUTPUT_HANDLE, chunk)) ::ExitProcess(1);  // as Python ends on a broken pipe
      // Each slice is timed against the common start, so time lost in a slow write is made up by
      // shorter pauses afterwards.
      const double due = seconds * static_cast<double>(index) / static_cast<double>(slices);
      const double left = due - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (left > 0) ::Sleep(static_cast<DWORD>(left * 1000));
    }
  }

  // @progress lines as fast as they can be written, up to count (null: until the engine is
  // ended, or its output is gone); with log_every a log line after every that many.
  static void progress_flood(const Json& count, const std::string& message, int64_t log_every) {
    // An endless flood still needs a total to print, so it uses 1000000 and starts again from 0
    // after reaching it. In a counted flood `done` does not pass the total, and the remainder
    // below changes nothing.
    const bool endless = count.is_null();
    const int64_t total = endless ? 1000000 : count.get<int64_t>();
    int64_t done = 0;
    while (endless || done < total) {
      std::string chunk;
      for (int i = 0; i < 100 && (endless || done < total); ++i) {
        ++done;
        chunk += "@progress " + std::to_string(done % (total + 1)) + " " + std::to_string(total) + " x " + message + "\n";
        if (log_every > 0 && done % log_every == 0) chunk += "streamed " + std::to_string(done) + " progress lines\n";
      }
      if (!write_to(STD_OUTPUT_HANDLE, chunk)) ::ExitProcess(1);  // as Python ends on a broken pipe
    }
  }

  void build(double pace) {
    std::set<std::string> skipped;
    // Taking the smaller of the comma's position and the length covers the last item, which has no
    // comma behind it. Empty items are dropped, and an empty list ends after one lap.
    for (size_t start = 0; start <= args_.skip.size();) {
      size_t comma = std::min(args_.skip.find(',', start), args_.skip.size());
      if (comma > start) skipped.insert(args_.skip.substr(start, comma - start));
      start = comma + 1;
    }
    const auto& steps = release_ ? kReleaseSteps : kRepoSteps;
    // A stopped build of the same dump resumes; a finished one, or one of another dump, is
    // built again from the start.
    const Json dump = {{"exefs", args_.exefs}, {"romfs", args_.romfs}};
    // A record without a dump, or with a null one, does not count as another dump, so steps that a
    // scenario set beforehand are kept.
    const bool other_dump = status_.contains("dump") && !status_["dump"].is_null() && status_["dump"] != dump;
    if (status_.value("state", Json()) == "done" || other_dump)
      status_ = Json{{"state", ""}, {"step", ""}, {"steps", Json::array()}};
    status_["dump"] = dump;
    status_["state"] = "running";
    // Saved ahead of the first step, so a run that is ended early leaves "running" and its dump
    // behind for the next one to resume.
    save_status();
    const std::string total = std::to_string(steps.size());
    for (size_t index = 1; index <= steps.size(); ++index) {
      const std::string& name = steps[index - 1];
      // On resuming, finished steps are passed over but keep their place in the count: a checkout
      // that continues at "lift" reports 5 of 9. A step left at "running" is done again.
      if (step_state(name) == "done") continue;
      set_step(name, "running");
      say("@progress " + std::to_string(index - 1) + " " + total + " x " + title(name));
      // A skipped step prints this line instead of its work and is still recorded as done below.
      if (skipped.count(name)) {
        say(name + ": skipped");
      } else if (name == "ingest" && pace > 0) {
        counted("scan: {0} {1} files", 40, pace);
      } else if (name == "ingest") {
        say("scan: 1 2 files");
        say("scan: 2 2 files");
      } else if (name == "lift" && pace > 0) {
        // Three times the lines over three times the time keeps the pause per line equal to that
        // of "ingest", about 25 ms for each second of pace.
        counted("[{0}/{1}] lifting function block", 120, 3 * pace);
      } else if (name == "lift") {
        say("[1/2] lifting main");
        say("[2/2] lifting subsdk0");
      } else if (name == "link") {
        install_game();
        say("linked " + text_of(game_path()));
      } else {
        say(name + ": ok");
        ::Sleep(static_cast<DWORD>(pace * 1000));
      }
      // Recorded after the step's work, so ending the engine in the middle of a step does not make
      // it look finished.
      set_step(name, "done");
    }
    say("@progress " + total + " " + total + " x Done");
    status_["state"] = "done";
    save_status();
  }

  Args args_;
  fs::path here_;
  bool release_ = false;
  fs::path status_path_;
  Json status_;
};

// A scenario named by the environment comes first, then the file beside the script. Without
// either, the engine plays one full build and exits with 0. An empty variable counts as unset, but
// a named file that cannot be read ends the run with code 3.
Json load_scenario(const fs::path& here) {
  fs::path path;
  if (auto named = env("TAVO_STANDIN_SCENARIO"); named && !named->empty()) {
    path = path_of(*named);
  } else {
    path = here / L"tavo_setup.scenario.json";
    if (!is_file(path)) return Json{{"actions", Json::array({Json{{"build", true}}})}, {"exit", 0}};
  }
  auto text = read_file(path);
  if (!text) {
    say("cannot read the scenario " + text_of(path), true);
    ::ExitProcess(3);
  }
  // Unlike the status record, a malformed scenario throws here rather than falling back to a
  // default.
  return Json::parse(*text);
}

// Gathers how this process was started, so a test can compare it with what the launcher was meant
// to pass on.
Json run_record(const std::vector<std::string>& argv) {
  return Json{{"argv", argv},
              {"cwd", current_folder()},
              {"env", environment()},
              {"pid", ::GetCurrentProcessId()},
              {"priority_class", ::GetPriorityClass(::GetCurrentProcess())},
              {"no_window", ::GetConsoleWindow() == nullptr}};
}

}  // namespace

// Bad arguments return 2, as Python's argparse does, before a scenario is read. The actions run in
// order, and the scenario's "exit" applies only when none of them has ended the process; without
// it the result is 0.
int run_engine(const fs::path& script, const std::vector<std::string>& argv) {
  const fs::path here = script.parent_path();
  auto args = parse(argv);
  if (!args) return 2;
  const Json scenario = load_scenario(here);
  // Written before the first action, so the record exists even when the scenario hangs, crashes or
  // exits at once.
  if (scenario.contains("record"))
    write_atomically(path_of(scenario["record"].get<std::string>()), run_record(argv).dump(2));
  Engine engine(*args, here);
  for (const auto& action : scenario.value("actions", Json::array())) engine.play(action);
  return static_cast<int>(scenario.contains("exit") ? exit_code(scenario["exit"]) : 0);
}

}  // namespace standin
