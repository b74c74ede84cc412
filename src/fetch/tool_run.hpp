#pragma once
// Runs the system tools of the network and archive steps with their outputs captured. Every
// pipe a tool writes is read while it runs, so a tool that fills one of them never waits on the
// launcher.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "main/result.hpp"
#include "platform/platform.hpp"

namespace tavo::fetch {

// The path of a system tool given by its Windows file name (see platform::system_tool_path).
std::filesystem::path system_tool_path(const std::string& windows_name);

// The file name of a process's program, as messages name the tool ("curl" here, "curl.exe" on
// Windows).
std::string tool_name(const platform::ProcessSpec& spec);

struct ToolRun {
  int code = 0;
  std::string out;
  std::string err;
  bool out_cut = false;  // standard output passed the limit: the tool was ended there
};

// Runs the tool to its end with standard input from the null device and both outputs captured.
// Once standard output passes `out_limit` bytes, the tool and its children are ended and the
// run is `out_cut`. Fails with the system's error text when the tool cannot be started or
// waited for.
Result<ToolRun> run_tool(platform::ProcessSpec spec, uint64_t out_limit = UINT64_MAX);

// A tool that runs while the caller watches it (a download): standard input and output are the
// null device, standard error is collected on a thread of its own. A tool still running when
// this object goes is ended with its tree.
class RunningTool {
 public:
  static Result<std::unique_ptr<RunningTool>> start(platform::ProcessSpec spec);
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  ~RunningTool();

  bool has_exited() const { return process_.has_exited(); }
  // Waits for the end and for the last of standard error; the exit code.
  Result<int> wait();
  // Ends the tool and everything it started, then waits for it.
  void stop();
  // What the tool wrote to standard error; complete once wait() or stop() returned.
  const std::string& err() const { return err_; }

 private:
  explicit RunningTool(platform::Process process) : process_(std::move(process)) {}
  void join_reader();

  platform::Process process_;
  std::string err_;
  std::thread reader_;
  bool reaped_ = false;
};

}  // namespace tavo::fetch
