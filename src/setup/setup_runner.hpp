#pragma once
// The setup job: runs the build engine on a worker thread, turns its progress lines into the
// setup status and every other line into the setup log, lets the user cancel it, and decides
// at the end whether the build is done, paused or failed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "main/folder_commands.hpp"
#include "main/job_locks.hpp"
#include "main/layout.hpp"
#include "main/result.hpp"
#include "platform/platform.hpp"
#include "setup/game_files_plan.hpp"
#include "setup/line_channel.hpp"
#include "setup/setup_state.hpp"

namespace tavo {
class CommandTable;
}

namespace tavo::setup {

class ToolProbe;

// While progress lines stream, a setup-status event goes out at most this often (the first at
// once, the latest always): the front end reads the whole report on each one, and an engine
// that prints progress as fast as it can would otherwise flood the page.
inline constexpr std::chrono::milliseconds kStatusPace{100};

// Where a run looks for its settings, its engine and its tools. The product uses the running
// launcher's; tests point it at temporary folders.
struct SetupSite {
  Site site;
  ToolProbe* probe = nullptr;  // lives as long as the process (or the test)
  std::chrono::milliseconds status_pace = kStatusPace;  // tests that follow every line use 0

  static SetupSite current();
};

// Log lines are sent to the front end in batches of at most about this many, or this often.
inline constexpr size_t kLogBatchLines = 200;
inline constexpr std::chrono::milliseconds kLogBatchDelay{250};
inline constexpr size_t kLogRingLines = 600;
// How long the worker waits for a line before it looks at the cancel flag again.
inline constexpr std::chrono::milliseconds kOutputPoll{150};
// After the engine has exited, how long a descendant may keep its pipes open before the group
// is ended, and how long after that the worker still waits for them to close.
inline constexpr std::chrono::milliseconds kPipeGrace{2000};

// The log lines of a run on their way to the front end: a batch goes out as soon as it holds
// more than kLogBatchLines lines, or once more than kLogBatchDelay has passed since the last
// one went. Times are given by the caller, so the rule can be followed without a clock.
class LogBatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogBatch(Clock::time_point now) : last_sent_(now) {}

  void add(std::string line) { lines_.push_back(std::move(line)); }
  bool empty() const { return lines_.empty(); }
  bool due(Clock::time_point now) const {
    return !lines_.empty() && (lines_.size() > kLogBatchLines || now - last_sent_ > kLogBatchDelay);
  }
  // How long the caller may wait for more lines before the batch falls due: at most `poll`.
  std::chrono::milliseconds wait(Clock::time_point now, std::chrono::milliseconds poll) const;
  // The lines to send now; the delay counts from here.
  std::vector<std::string> take(Clock::time_point now);

 private:
  std::vector<std::string> lines_;
  Clock::time_point last_sent_;
};

// When the status events of a run go out: a change is sent at once when the last event is at
// least `pace` old, else once it is; nothing is lost but the states in between.
class StatusPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StatusPacer(std::chrono::milliseconds pace) : pace_(pace) {}

  void changed() { pending_ = true; }
  bool pending() const { return pending_; }
  bool due(Clock::time_point now) const { return pending_ && (!sent_ || now - *sent_ >= pace_); }
  // How long the caller may wait before a pending change falls due: at most `poll`.
  std::chrono::milliseconds wait(Clock::time_point now, std::chrono::milliseconds poll) const;
  void sent(Clock::time_point now) {
    pending_ = false;
    sent_ = now;
  }

 private:
  std::chrono::milliseconds pace_;
  bool pending_ = false;
  std::optional<Clock::time_point> sent_;
};

// The worker's reporting context for one run.
class SetupReporter {
 public:
  using StatusCallback = std::function<void(const SetupStatus&)>;
  using LogCallback = std::function<void(const std::vector<std::string>&)>;

  SetupReporter(std::filesystem::path log_path, Shared& shared, StatusCallback on_status, LogCallback on_log);

  const std::filesystem::path& log_path() const { return log_path_; }
  Shared& shared() { return shared_; }
  void status_changed(const SetupStatus& status);
  // Appends to setup.log when it is open; write errors are ignored.
  void write_file(const std::vector<std::string>& lines);
  void log_changed(const std::vector<std::string>& lines);
  void close_file();

 private:
  std::filesystem::path log_path_;
  Shared& shared_;
  StatusCallback on_status_;
  LogCallback on_log_;
  std::mutex file_mutex_;
  std::ofstream file_;
};

// Sets the status to running the engine at this progress, then reports a copy.
void set_setup_progress(SetupReporter& reporter, uint64_t done, uint64_t total, std::string message);
// The same without the report; answers the copy, for a caller that paces its reports.
SetupStatus record_setup_progress(Shared& shared, uint64_t done, uint64_t total, std::string message);
// Appends to the ring (keeping the last 600 lines) and the file, then reports the lines.
void append_setup_log(SetupReporter& reporter, const std::vector<std::string>& lines);
void emit_setup_status(App& app, const SetupStatus& status);

// One pipe reader: `read` fills a buffer (0 at the end, -1 on an error); each line goes to the
// channel as it completes, the last one even without a line feed.
void forward_output_lines(const std::function<long(char*, size_t)>& read, LineChannel& channel);

// The checks, then the worker thread. The answer comes as soon as the thread is started.
Status start_setup(App& app, const std::shared_ptr<Shared>& shared, const SetupSite& where);
// The worker's body. Never throws: every failure ends in the error status. It holds the play
// folder's build lock, and in a release package the launcher folder's setup lock, until the
// run's end, and lets go of them before the final status.
void run_setup(App& app, GameFilesPlan plan, std::shared_ptr<Shared> shared, ToolProbe& probe,
               std::optional<std::filesystem::path> exe_folder, HeldLocks locks,
               std::chrono::milliseconds status_pace = kStatusPace);
// Sets the cancel flag and ends the engine's whole process tree. Never fails.
void cancel_setup(Shared& shared);
Status open_setup_log(const Site& site, const Opener& open);

void register_setup_commands(CommandTable& table);

}  // namespace tavo::setup
