#include "setup/setup_runner.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/guards.hpp"
#include "main/startup.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"
#include "setup/cpu_check.hpp"
#include "setup/engine_command.hpp"
#include "setup/engine_output.hpp"
#include "setup/engine_status.hpp"
#include "setup/tool_probe.hpp"
#include "update/update_guard.hpp"

namespace tavo::setup {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kFinished = "Setup finished. Press Play.";
constexpr std::string_view kPaused = "Paused. Set up continues where it stopped.";
// Lines taken from the channel in one turn, so the cancel flag and the batch clock are looked
// at often even while a flood arrives.
constexpr size_t kLinesPerTurn = 1024;

struct Outcome {
  enum class Kind { done, paused, failed };
  Kind kind = Kind::failed;
  std::string message;

  static Outcome paused() { return {Kind::paused, std::string(kPaused)}; }
  static Outcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
};

// The code's 32 bits, in decimal when the top bit is clear, else in hexadecimal (0xc0000005).
std::string exit_code_text(int code) {
  const uint32_t bits = static_cast<uint32_t>(code);
  if ((bits & 0x80000000u) == 0) return "exit code: " + std::to_string(bits);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", bits);
  return std::string("exit code: ") + hex;
}

std::optional<std::string> user_profile(const ToolProbe& probe) {
  auto value = probe.env()("USERPROFILE");
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The two pipe readers of one run. When they are let go, readers whose pipes are still held
// open by a process outside the build's tree are left to end on their own: they own what they
// use, and the closed channel stops them as soon as their pipe yields anything.
class Readers {
 public:
  Readers(const std::shared_ptr<platform::Process>& process, std::shared_ptr<LineChannel> channel)
      : channel_(std::move(channel)) {
    try {
      for (bool out : {true, false}) {
        threads_.emplace_back([process, channel = channel_, out] {
          forward_output_lines(
              [&process, out](char* buffer, size_t size) {
                return out ? process->read_stdout(buffer, size) : process->read_stderr(buffer, size);
              },
              *channel);
        });
      }
    } catch (...) {
      release();
      throw;
    }
  }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;
  ~Readers() { release(); }

  void release() {
    const bool ended = channel_->ended();
    channel_->close();
    for (auto& thread : threads_) {
      if (!thread.joinable()) continue;
      if (ended)
        thread.join();
      else
        thread.detach();
    }
    threads_.clear();
  }

 private:
  std::shared_ptr<LineChannel> channel_;
  std::vector<std::thread> threads_;
};

// Makes sure the engine never outlives a worker that stops unexpectedly. On the normal path the
// worker reaps the process itself and disarms the guard.
class ProcessGuard {
 public:
  ProcessGuard(Shared& shared, platform::Process& process) : shared_(shared), process_(process) {}
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;
  ~ProcessGuard() {
    if (reaped_) return;
    kill_process_tree(process_.id());  // not reaped yet: the id is still this process's
    clear_stored_id();
    process_.wait_for(kPipeGrace);
  }

  // Before the process is reaped, so no cancel can use the id once the system may reuse it.
  void clear_stored_id() {
    std::lock_guard lock(shared_.pid_mutex);
    shared_.pid.exchange(0);
  }
  void reaped() { reaped_ = true; }

 private:
  Shared& shared_;
  platform::Process& process_;
  bool reaped_ = false;
};

struct EngineEnd {
  Result<int32_t> code = 0;  // as Windows reports it (a crash signal reads as its exception code)
  std::optional<std::string> last_error;
};

// Reads the engine's output until both pipes have closed, then waits for the engine.
EngineEnd follow_engine(SetupReporter& reporter, Shared& shared, platform::Process& started,
                        std::chrono::milliseconds status_pace) {
  auto process = std::make_shared<platform::Process>(std::move(started));
  const uint32_t id = process->id();
  ProcessGuard guard(shared, *process);
  shared.pid.exchange(id);
  auto channel = std::make_shared<LineChannel>(2);
  Readers readers(process, channel);

  EngineEnd end;
  LogBatch batch(Clock::now());
  auto flush = [&] { append_setup_log(reporter, batch.take(Clock::now())); };
  StatusPacer pacer(status_pace);
  std::optional<SetupStatus> latest;
  auto report = [&] {
    pacer.sent(Clock::now());
    reporter.status_changed(*latest);
  };
  std::optional<Clock::time_point> exited_at;
  std::optional<Clock::time_point> group_ended_at;
  for (;;) {
    // The process is not reaped before this loop ends, so its id cannot name another process.
    if (shared.cancel.load()) kill_process_tree(id);
    const auto before = Clock::now();
    LineChannel::Received got =
        channel->receive(std::min(batch.wait(before, kOutputPoll), pacer.wait(before, kOutputPoll)), kLinesPerTurn);
    for (auto& line : got.lines) {
      EngineLine meaning = read_engine_line(line);
      if (meaning.progress) {
        latest = record_setup_progress(shared, meaning.progress->done, meaning.progress->total,
                                       std::move(meaning.progress->message));
        pacer.changed();
        if (pacer.due(Clock::now())) report();
      }
      if (meaning.error) end.last_error = std::move(meaning.error);
      if (meaning.logged) batch.add(std::move(line));
      if (batch.due(Clock::now())) flush();
    }
    if (batch.due(Clock::now())) flush();
    if (pacer.due(Clock::now())) report();
    if (got.ended) break;
    // The engine has gone but something it started still holds the pipes: after a grace
    // period the group is ended; should a process that left the group still hold them, the
    // worker stops reading rather than stay "running" for ever.
    const auto now = Clock::now();
    if (!exited_at && process->has_exited()) exited_at = now;
    if (exited_at && !group_ended_at && now - *exited_at > kPipeGrace) {
      kill_process_tree(id);
      group_ended_at = now;
    }
    if (group_ended_at && now - *group_ended_at > kPipeGrace) break;
  }
  if (!batch.empty()) flush();
  if (pacer.pending()) report();
  readers.release();

  guard.clear_stored_id();
  // The pipes may close before the engine ends; a cancel still reaches it through the worker.
  while (!process->has_exited()) {
    if (shared.cancel.load()) kill_process_tree(id);
    std::this_thread::sleep_for(kOutputPoll);
  }
  end.code = process->wait_exit_code();
  guard.reaped();
  return end;
}

Outcome run_engine(SetupReporter& reporter, const GameFilesPlan& plan, Shared& shared, ToolProbe& probe,
                   const std::optional<fs::path>& exe_folder, std::chrono::milliseconds status_pace) {
  auto script = find_engine_script(exe_folder, plan.repository);
  if (!script) return Outcome::failed(script.error());
  auto python = engine_python(python_exe(plan.folders(), probe), probe);
  if (!python) return Outcome::failed(python.error());
  const EngineCommand command = engine_command(plan, *python, *script);
  if (shared.cancel.load()) return Outcome::paused();

  set_setup_progress(reporter, 0, 0, std::string(kSettingUp));
  append_setup_log(reporter, {command_line_text(command, user_profile(probe))});
  auto started = platform::start_process(engine_process(command));
  if (!started) return Outcome::failed(fill("could not start {}: {}", {quoted_path(command.program), started.error()}));
  const EngineEnd end = follow_engine(reporter, shared, *started, status_pace);

  if (!end.code) return Outcome::failed(end.code.error());
  if (shared.cancel.load()) return Outcome::paused();
  if (*end.code == 0) return setup_finished(plan.play) ? Outcome{Outcome::Kind::done, std::string(kFinished)} : Outcome::paused();
  if (end.last_error) return Outcome::failed(*end.last_error);
  return Outcome::failed(fill("{} failed ({}). The last lines of the log say why; the full log is {}.",
                              {kSettingUp, exit_code_text(*end.code), display_path(reporter.log_path())}));
}

void finish(SetupReporter& reporter, const Outcome& outcome) {
  SetupStatus final;
  final.message = outcome.message;
  switch (outcome.kind) {
    case Outcome::Kind::done:
      final.state = "done";
      break;
    case Outcome::Kind::paused:
      final.state = "cancelled";
      break;
    case Outcome::Kind::failed:
      append_setup_log(reporter, {"error: " + outcome.message});
      final.state = "error";
      break;
  }
  {
    std::lock_guard lock(reporter.shared().status_mutex);
    reporter.shared().status = final;
  }
  reporter.status_changed(final);
  reporter.close_file();
}

std::string what_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

SetupSite SetupSite::current() { return SetupSite{Site::current(), &tool_probe()}; }

std::chrono::milliseconds LogBatch::wait(Clock::time_point now, std::chrono::milliseconds poll) const {
  if (lines_.empty()) return poll;
  if (lines_.size() > kLogBatchLines) return std::chrono::milliseconds(0);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_sent_ + kLogBatchDelay - now);
  return std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), poll);
}

std::vector<std::string> LogBatch::take(Clock::time_point now) {
  last_sent_ = now;
  return std::exchange(lines_, {});
}

std::chrono::milliseconds StatusPacer::wait(Clock::time_point now, std::chrono::milliseconds poll) const {
  if (!pending_) return poll;
  if (due(now)) return std::chrono::milliseconds(0);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*sent_ + pace_ - now);
  return std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), poll);
}

SetupReporter::SetupReporter(fs::path log_path, Shared& shared, StatusCallback on_status, LogCallback on_log)
    : log_path_(std::move(log_path)), shared_(shared), on_status_(std::move(on_status)), on_log_(std::move(on_log)) {
  std::error_code ec;
  if (log_path_.has_parent_path()) fs::create_directories(log_path_.parent_path(), ec);
  file_.open(log_path_, std::ios::binary | std::ios::app);
}

void SetupReporter::status_changed(const SetupStatus& status) {
  try {
    if (on_status_) on_status_(status);
  } catch (...) {
    // A lost event is not the build's failure.
  }
}

void SetupReporter::write_file(const std::vector<std::string>& lines) {
  std::lock_guard lock(file_mutex_);
  if (!file_.is_open()) return;
  for (const auto& line : lines) {
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
    file_.put('\n');
  }
  file_.flush();
  file_.clear();
}

void SetupReporter::log_changed(const std::vector<std::string>& lines) {
  try {
    if (on_log_) on_log_(lines);
  } catch (...) {
    // As for status events.
  }
}

void SetupReporter::close_file() {
  std::lock_guard lock(file_mutex_);
  if (file_.is_open()) file_.close();
}

SetupStatus record_setup_progress(Shared& shared, uint64_t done, uint64_t total, std::string message) {
  std::lock_guard lock(shared.status_mutex);
  SetupStatus& status = shared.status;
  status.state = "running";
  status.step = "setup";
  status.done = done;
  status.total = total;
  status.message = std::move(message);
  return status;
}

void set_setup_progress(SetupReporter& reporter, uint64_t done, uint64_t total, std::string message) {
  reporter.status_changed(record_setup_progress(reporter.shared(), done, total, std::move(message)));
}

void append_setup_log(SetupReporter& reporter, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  {
    std::lock_guard lock(reporter.shared().log_mutex);
    auto& ring = reporter.shared().log;
    for (const auto& line : lines) {
      ring.push_back(line);
      if (ring.size() > kLogRingLines) ring.pop_front();
    }
  }
  reporter.write_file(lines);
  reporter.log_changed(lines);
}

void emit_setup_status(App& app, const SetupStatus& status) {
  try {
    app.emit("setup-status", to_json(status));
  } catch (...) {
    // Emission failures are ignored.
  }
}

void forward_output_lines(const std::function<long(char*, size_t)>& read, LineChannel& channel) {
  try {
    LineSplitter splitter;
    char buffer[8192];
    bool receiver_gone = false;
    for (;;) {
      const long n = read(buffer, sizeof buffer);
      if (n <= 0) break;
      std::vector<std::string> lines;
      splitter.feed(std::string_view(buffer, static_cast<size_t>(n)), lines);
      if (!lines.empty() && !channel.send(std::move(lines))) {
        receiver_gone = true;
        break;
      }
    }
    if (!receiver_gone)
      if (auto last = splitter.finish()) channel.send({std::move(*last)});
  } catch (...) {
    // Out of memory: this pipe's remaining output is lost, the run goes on.
  }
  channel.sender_done();
}

Status start_setup(App& app, const std::shared_ptr<Shared>& shared, const SetupSite& where) {
  if (Status updating = update::refuse_while_updating(app); !updating) return updating;
  // Another launcher's update: held from here to the worker's end, so no update starts meanwhile.
  auto against_update = update::hold_against_update(where.site, JobKind::setup);
  if (!against_update) return std::move(against_update).take_error();
  if (auto refusal = check_cpu_for_setup()) return fail(*refusal);
  Config config = where.site.load_config();
  auto plan = plan_game_files(config, where.site.install);
  if (!plan) return std::move(plan).take_error();
  if (!is_file(game_exe_path(plan->folders()))) {
    Status room = ensure_disk_space(plan->play, kBuildSpace, "building the game");
    if (!room) return room;
  }
  {
    std::lock_guard lock(shared->status_mutex);
    if (shared->status.state == "running") return fail("Setup is already running.");
  }
  // Another launcher building into the same folder would share its status file and log. Only
  // start_setup (this thread) moves the status to running, so it is still not running below.
  auto build_lock = lock_play_job(plan->play, PlayJob::build);
  if (!build_lock) return std::move(build_lock).take_error();
  HeldLocks held;
  held.add(std::move(*against_update));
  held.add(std::move(*build_lock));
  {
    std::lock_guard lock(shared->status_mutex);
    shared->status = SetupStatus{"running", "python", 0, 0, "Starting..."};
  }
  shared->cancel.exchange(false);
  try {
    std::thread([&app, plan = std::move(*plan), shared, probe = where.probe,
                 exe_folder = where.site.install.exe_folder, held = std::move(held),
                 pace = where.status_pace]() mutable {
      run_setup(app, std::move(plan), std::move(shared), *probe, std::move(exe_folder), std::move(held), pace);
    }).detach();
  } catch (const std::exception& e) {
    SetupStatus failed{"error", "", 0, 0, fill("could not start the setup thread: {}", {e.what()})};
    {
      std::lock_guard lock(shared->status_mutex);
      shared->status = failed;
    }
    return fail(failed.message);
  }
  return {};
}

void run_setup(App& app, GameFilesPlan plan, std::shared_ptr<Shared> shared, ToolProbe& probe,
               std::optional<fs::path> exe_folder, HeldLocks locks, std::chrono::milliseconds status_pace) {
  try {
    std::error_code ec;
    fs::create_directories(plan.repository / "work", ec);
    SetupReporter reporter(
        setup_log_path(plan.folders()), *shared, [&app](const SetupStatus& status) { emit_setup_status(app, status); },
        [&app](const std::vector<std::string>& lines) {
          Json batch = Json::array();
          for (const auto& line : lines) batch.push_back(line);
          app.emit("setup-log", batch);
        });
    append_setup_log(reporter, {fill("--- setup: dump exefs {}, romfs {}", {display_path(plan.exefs), display_path(plan.romfs)})});
    Outcome outcome;
    try {
      outcome = run_engine(reporter, plan, *shared, probe, exe_folder, status_pace);
    } catch (...) {
      outcome = Outcome::failed(fill("the setup worker stopped: {}", {what_of(std::current_exception())}));
    }
    // Let go before the final status: a build or an update started once it is seen must find
    // the locks free.
    locks.release();
    finish(reporter, outcome);
  } catch (...) {
    // Even reporting failed: leave the job stopped, so a new run can start.
    locks.release();
    try {
      std::lock_guard lock(shared->status_mutex);
      shared->status = SetupStatus{"error", "", 0, 0, fill("the setup worker stopped: {}", {what_of(std::current_exception())})};
    } catch (...) {
    }
  }
}

void cancel_setup(Shared& shared) {
  shared.cancel.exchange(true);
  std::lock_guard lock(shared.pid_mutex);
  kill_process_tree(shared.pid.load());
}

Status open_setup_log(const Site& site, const Opener& open) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  const fs::path play = play_folder(config.game_dir, *repo, site.install);
  const fs::path log = setup_log_path(PlanFolders{*repo, play, site.install.tools});
  std::error_code ec;
  if (!fs::exists(log, ec)) return fail("There is no setup log yet.");
  return open(log);
}

void register_setup_commands(CommandTable& table) {
  table.add({"start_setup", Runs::ui_thread, [](App& app, const Args&) -> Result<Json> {
               auto shared = app.state<Shared>();
               if (!shared) return fail("The setup state is not registered.");
               return null_answer(start_setup(app, shared, SetupSite::current()));
             }});
  table.add({"cancel_setup", Runs::ui, [](App& app, const Args&) -> Result<Json> {
               if (auto shared = app.state<Shared>()) cancel_setup(*shared);
               return Json(nullptr);
             }});
  table.add({"open_setup_log", Runs::task, [](App&, const Args&) -> Result<Json> {
               return null_answer(open_setup_log(Site::current(), open_in_explorer));
             }});
}

}  // namespace tavo::setup
