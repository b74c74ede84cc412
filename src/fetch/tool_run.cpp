#include "fetch/tool_run.hpp"

namespace tavo::fetch {
namespace {

// Reads one pipe to its end, or until `into` holds more than `limit` bytes (then true).
bool drain(platform::Process& process, bool out, std::string& into, uint64_t limit = UINT64_MAX) {
  try {
    char buffer[16384];
    for (;;) {
      const long n = out ? process.read_stdout(buffer, sizeof buffer) : process.read_stderr(buffer, sizeof buffer);
      if (n <= 0) return false;
      into.append(buffer, static_cast<size_t>(n));
      if (into.size() > limit) return true;
    }
  } catch (...) {
    // Out of memory: the rest of this pipe is dropped, and the tool does not wait on it.
    if (out)
      process.close_stdout();
    else
      process.close_stderr();
  }
  return false;
}

}  // namespace

std::filesystem::path system_tool_path(const std::string& windows_name) {
  return platform::system_tool_path(windows_name);
}

std::string tool_name(const platform::ProcessSpec& spec) { return platform::path_text(spec.program.filename()); }

Result<ToolRun> run_tool(platform::ProcessSpec spec, uint64_t out_limit) {
  spec.in = platform::Stdio::null;
  spec.out = platform::Stdio::pipe;
  spec.err = platform::Stdio::pipe;
  auto started = platform::start_process(spec);
  if (!started) return std::move(started).take_error();
  platform::Process& process = *started;
  ToolRun run;
  std::thread err_reader;
  try {
    err_reader = std::thread([&process, &run] { drain(process, false, run.err); });
  } catch (...) {
    process.close_stderr();  // no thread to read it: the tool must not block on it
  }
  if (drain(process, true, run.out, out_limit)) {
    // Not reaped yet, so the id still names this tool.
    platform::kill_process_tree(process.id());
    process.close_stdout();
    run.out_cut = true;
  }
  if (err_reader.joinable()) err_reader.join();
  auto code = process.wait_exit_code();
  if (!code) return std::move(code).take_error();
  run.code = *code;
  return run;
}

Result<std::unique_ptr<RunningTool>> RunningTool::start(platform::ProcessSpec spec) {
  spec.in = platform::Stdio::null;
  spec.out = platform::Stdio::null;
  spec.err = platform::Stdio::pipe;
  auto started = platform::start_process(spec);
  if (!started) return std::move(started).take_error();
  std::unique_ptr<RunningTool> tool(new RunningTool(std::move(*started)));
  try {
    tool->reader_ = std::thread([raw = tool.get()] { drain(raw->process_, false, raw->err_); });
  } catch (...) {
    tool->process_.close_stderr();
  }
  return tool;
}

RunningTool::~RunningTool() {
  if (!reaped_) stop();
  join_reader();
}

void RunningTool::join_reader() {
  if (reader_.joinable()) reader_.join();
}

Result<int> RunningTool::wait() {
  auto code = process_.wait_exit_code();
  reaped_ = true;
  join_reader();
  if (!code) return std::move(code).take_error();
  return static_cast<int>(*code);
}

void RunningTool::stop() {
  if (!reaped_) {
    // Not reaped yet, so the id still names this tool.
    platform::kill_process_tree(process_.id());
    process_.wait();
    reaped_ = true;
  }
  join_reader();
}

}  // namespace tavo::fetch
