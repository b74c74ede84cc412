/*
 * Finds the build tools for the setup checks. If ZQ4_ENV names a script, a child shell sources it
 * once and prints TOOL=name|path lines, which become the tools_ map; a search then tries that map,
 * PATH and the caller's fixed places, in that order. tools_ is written only inside the call_once
 * and read after it, so it needs no lock, while error_ can be read at any time and has its own
 * mutex. The free search functions share one process-wide ToolProbe.
 */
#include "setup/tool_probe.hpp"

#include <condition_variable>
#include <memory>
#include <thread>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"

namespace tavo::setup {
namespace {

// What a finished (or stopped) child printed.
struct Captured {
  bool ended = false;  // the child ended within the time limit
  std::string out;
  std::string err;
};

// Runs a child with both outputs captured, for at most `limit`. A child still running then is
// ended with its whole tree. Output that a left-behind grandchild keeps open is not waited for
// beyond the limit; the readers finish on their own when it closes.
Result<Captured> run_captured(const platform::ProcessSpec& spec, std::chrono::milliseconds limit) {
  auto started = platform::start_process(spec);
  if (!started) return std::move(started).take_error();
  struct Pipes {
    std::mutex mutex;
    std::condition_variable changed;
    std::string out, err;
    int open = 2;
  };
  // Both objects are shared with the detached readers: when a grandchild keeps a pipe open, a
  // reader outlives this call and still needs them.
  auto process = std::make_shared<platform::Process>(std::move(*started));
  auto pipes = std::make_shared<Pipes>();
  // One reader for each pipe, matching open = 2. Reading them in turn could hang, with the child
  // blocked on a full stderr while stdout is still being awaited.
  for (bool stdout_pipe : {true, false}) {
    std::thread([process, pipes, stdout_pipe] {
      char buffer[8192];
      for (;;) {
        long n = stdout_pipe ? process->read_stdout(buffer, sizeof buffer)
                             : process->read_stderr(buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(pipes->mutex);
        (stdout_pipe ? pipes->out : pipes->err).append(buffer, static_cast<size_t>(n));
      }
      std::lock_guard lock(pipes->mutex);
      --pipes->open;
      pipes->changed.notify_all();
    }).detach();
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Captured result;
  result.ended = process->wait_for(limit).has_value();
  if (!result.ended) {
    platform::kill_process_tree(process->id());
    process->wait_for(std::chrono::milliseconds(2000));
  }
  std::unique_lock lock(pipes->mutex);
  // The readers may still be draining what the child printed last; after a kill the pipes
  // close at once.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  // Draining gets at least 2 s, or the rest of the limit if that is longer. With a 20 s limit, a
  // child that ends after 3 s leaves the readers until 20 s, one that ends after 19 s until 21 s.
  if (result.ended && deadline > until) until = deadline;
  pipes->changed.wait_until(lock, until, [&] { return pipes->open == 0; });
  // Copied under the lock, not moved out, because a reader still at work may append to these
  // strings later.
  result.out = pipes->out;
  result.err = pipes->err;
  return result;
}

// Sources the script with its output dropped, then prints where each tool resolves. The
// script's path arrives as $1; a bare name is made relative so "." does not search PATH.
constexpr const char* kPosixProbeScript =
    "case $1 in */*) ;; *) set -- \"./$1\" ;; esac\n"
    ". \"$1\" >/dev/null\n"
    "for t in cmake ninja dotnet clang-cl git uv pwsh; do\n"
    "  c=$(command -v \"$t\") && printf 'TOOL=%s|%s\\n' \"$t\" \"$c\"\n"
    "done\n";

// 20000 ms reads "20", 300 ms "0.3".
std::string seconds_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps the leading zeros: 20050 ms leaves 50, 1050 gives "050", and with the
    // trailing zero gone the text is "20.05".
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

}  // namespace

Environment process_environment() {
  return [](const std::string& name) { return platform::get_env(name); };
}

ToolProbe::ToolProbe(Options options) : options_(std::move(options)) {}

// A second caller waits until the first run has ended, so tools_ is complete when this returns. A
// later change of ZQ4_ENV is not seen by the same object.
void ToolProbe::probe() {
  std::call_once(once_, [this] { run_probe(); });
}

void ToolProbe::run_probe() {
  auto raw = options_.env("ZQ4_ENV");
  // Having no script is not an error: tools_ and error_ stay empty.
  if (!raw) return;
  const std::string script = utf8_lossy(*raw);
  fs::path program = "/bin/sh";
  if (options_.shell == platform::ScriptShell::powershell)
    program = powershell_program(is_file, [this](const std::string& name) { return find_on_path(name); });
  // The POSIX shell gets the path's own bytes; PowerShell gets it inside its command text.
  auto spec = tool_probe_process(options_.shell, program,
                                 options_.shell == platform::ScriptShell::powershell ? script : *raw);
  const std::string shown_program = platform::path_text(program);
  auto run = run_captured(spec, options_.time_limit);
  std::optional<std::string> error;
  if (!run) {
    error = fill("could not run {}: {}", {shown_program, run.error()});
  } else if (!run->ended) {
    error = fill("{} could not read {}: it did not finish within {} seconds, so it was stopped",
                 {shown_program, script, seconds_text(options_.time_limit)});
  } else {
    tools_ = parse_tool_lines(utf8_lossy(run->out));
    // An empty map is what marks failure. The exit status is not looked at, so a script that
    // complains but yields one tool still counts as read.
    if (tools_.empty()) error = probe_failure_text(shown_program, script, utf8_lossy(run->err));
  }
  std::lock_guard lock(error_mutex_);
  error_ = std::move(error);
}

std::optional<std::string> ToolProbe::env_script_error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

// Must not call probe(): run_probe() reaches this through powershell_program() while the call_once
// is still running, and entering it again would deadlock. The name is used as given, so callers
// add the extension.
std::optional<fs::path> ToolProbe::find_on_path(const std::string& name) const {
  auto value = options_.env("PATH");
  if (!value) return std::nullopt;
  for (const auto& folder : split_search_path(*value, options_.path_style)) {
    fs::path candidate = path_from_utf8(folder) / name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> ToolProbe::find_program(const std::vector<std::string>& names,
                                                const std::vector<fs::path>& candidates) {
  probe();
  if (!names.empty()) {
    std::string key = names.front();
    // "cmake.exe" becomes "cmake", the form the probe prints. Only the first name is looked up in
    // the map.
    if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".exe") == 0) key.resize(key.size() - 4);
    auto it = tools_.find(ascii_lower(key));
    // The shell may answer with something that is not a file, such as a function's name, so the
    // path is checked before it wins.
    if (it != tools_.end() && is_file(it->second)) return it->second;
  }
  for (const auto& name : names)
    if (auto hit = find_on_path(platform::program_file_name(name))) return hit;
  for (const auto& candidate : candidates)
    if (is_file(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> ToolProbe::find_python() {
  if (auto chosen = options_.env("ZQ4_PYTHON")) {
    fs::path path = path_from_utf8(*chosen);
    if (is_file(path)) return path;
  }
  return find_program({"python.exe"}, {});
}

ToolProbe& tool_probe() {
  static ToolProbe probe{ToolProbe::Options{}};
  return probe;
}

std::optional<fs::path> find_program(const std::vector<std::string>& names,
                                     const std::vector<fs::path>& candidates) {
  return tool_probe().find_program(names, candidates);
}
std::optional<fs::path> find_on_path(const std::string& name) { return tool_probe().find_on_path(name); }
std::optional<fs::path> find_python() { return tool_probe().find_python(); }
std::optional<std::string> env_script_error() { return tool_probe().env_script_error(); }

// Quotes count only in the Windows style: C:\a;"D:\x;y";;E:\b gives C:\a, D:\x;y and E:\b. Empty
// entries are dropped, so none of them turns into the working folder.
std::vector<std::string> split_search_path(std::string_view value, platform::SearchPathStyle style) {
  const bool windows = style == platform::SearchPathStyle::semicolons_and_quotes;
  const char separator = windows ? ';' : ':';
  std::vector<std::string> folders;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    if (windows && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!current.empty()) folders.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) folders.push_back(std::move(current));
  return folders;
}

// PowerShell takes the curly forms as single quotes too, so one left undoubled would end the
// literal in powershell_probe_command() early. For example, it's becomes it''s.
std::string double_single_quotes(std::string_view text) {
  // ' and the UTF-8 forms of U+2018, U+2019, U+201A, U+201B.
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out.append("''");
      continue;
    }
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
        text[i + 2] >= '\x98' && text[i + 2] <= '\x9B') {
      out.append(text.substr(i, 3)).append(text.substr(i, 3));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Prints the same TOOL=name|path lines as kPosixProbeScript, for parse_tool_lines() to read. The
// tool list stands in both scripts, so change them together.
std::string powershell_probe_command(std::string_view script_path) {
  return fill(
      ". '{}' | Out-Null; foreach ($t in 'cmake','ninja','dotnet','clang-cl','git','uv','pwsh') { $c = "
      "Get-Command $t -ErrorAction SilentlyContinue; if ($c) { 'TOOL=' + $t + '|' + $c.Source } }",
      {double_single_quotes(script_path)});
}

fs::path powershell_program(const std::function<bool(const fs::path&)>& is_file_at,
                            const std::function<std::optional<fs::path>(const std::string&)>& on_path) {
  const fs::path pwsh = path_from_utf8("C:\\Program Files\\PowerShell\\7\\pwsh.exe");
  if (is_file_at(pwsh)) return pwsh;
  const fs::path windows = path_from_utf8("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  if (is_file_at(windows)) return windows;
  if (auto hit = on_path("pwsh.exe")) return *hit;
  if (auto hit = on_path("powershell.exe")) return *hit;
  // A bare name leaves the search to the process start; if that fails, run_probe() records the
  // error.
  return "powershell.exe";
}

platform::ProcessSpec tool_probe_process(platform::ScriptShell shell, const fs::path& program,
                                         const std::string& script_path) {
  platform::ProcessSpec spec;
  spec.program = program;
  // For sh -c, the word after the script becomes $0 and the next one $1, so the path needs no
  // quoting there. PowerShell gets the path as part of its command text, where it has to be
  // quoted.
  if (shell == platform::ScriptShell::powershell)
    spec.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", powershell_probe_command(script_path)};
  else
    spec.args = {"-c", kPosixProbeScript, "sh", script_path};
  // A script that asks for input reads end of file instead of waiting out the time limit.
  spec.in = platform::Stdio::null;
  spec.out = platform::Stdio::pipe;
  spec.err = platform::Stdio::pipe;
  return spec;
}

std::map<std::string, fs::path> parse_tool_lines(std::string_view output) {
  std::map<std::string, fs::path> tools;
  for (const auto& raw : split_lines(output)) {
    std::string_view line = trim_white(raw);
    constexpr std::string_view kPrefix = "TOOL=";
    if (line.substr(0, kPrefix.size()) != kPrefix) continue;
    line.remove_prefix(kPrefix.size());
    size_t bar = line.find('|');
    if (bar == std::string_view::npos) continue;
    // Lower-case keys match the lookup in find_program(). A tool printed twice keeps its last
    // path.
    tools[ascii_lower(line.substr(0, bar))] = path_from_utf8(trim_white(line.substr(bar + 1)));
  }
  return tools;
}

std::string probe_failure_text(std::string_view program, std::string_view script, std::string_view error_output) {
  std::string_view trimmed = trim_white(error_output);
  if (trimmed.empty()) return fill("{} read {} but found no tool on its PATH", {program, script});
  auto lines = split_lines(trimmed);
  std::string tail;
  // Keeps the last three lines, where the final cause tends to stand: five lines give first = 2,
  // so indices 2 to 4 are joined with " / ".
  size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    std::string line(lines[i]);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!tail.empty()) tail += " / ";
    tail += line;
  }
  return fill("{} could not read {}: {}", {program, script, tail});
}

}  // namespace tavo::setup
