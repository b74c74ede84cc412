// The setup job against the stand-in build engine: real child processes, real pipes, real
// files, events recorded by a shell without a window.
#include "setup/setup_runner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "setup/engine_output.hpp"
#include "setup/setup_fixture.hpp"
#include "support/eventually.hpp"
#include "support/processes.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::Mode;
using testing::process_gone;
using testing::read_text;
using testing::SetupLauncher;
using testing::write_text;

// The message of every cancelled end checked here, whether the user cancelled or the engine exited
// with 0 without recording that it was done.
constexpr const char* kPaused = "Paused. Set up continues where it stopped.";

// getline drops the line feed and adds no empty line after the last one, so the size is the number
// of lines written. An empty file gives no lines.
std::vector<std::string> file_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps the order in which the shell recorded the events, so callers can take front() as the first
// report and back() as the last.
std::vector<Json> events_named(const SetupLauncher& l, const std::string& name) {
  std::vector<Json> out;
  for (const auto& [event, payload] : l.shell.events())
    if (event == name) out.push_back(payload);
  return out;
}

// Every line the setup-log events carried, in order.
std::vector<std::string> logged_lines(const SetupLauncher& l) {
  std::vector<std::string> lines;
  // The payload of a setup-log event is an array of lines, one batch. Flattening the batches gives
  // a list that can be compared with the ring and the file.
  for (const auto& batch : events_named(l, "setup-log"))
    for (const auto& line : batch) lines.push_back(line);
  return lines;
}

// Compares whole lines, so a line with a stray carriage return or an extra prefix does not count
// as found.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SetupRunner : public ::testing::Test {
 protected:
  // Starts a run and waits for the worker to let go of the job.
  static setup::SetupStatus run(SetupLauncher& l) {
    // EXPECT and not ASSERT, because a fatal assertion can only return from a void function. The
    // status is read after the wait, so a run that ended in time gives its final state.
    Status started = l.start();
    EXPECT_TRUE(started) << started.error();
    EXPECT_TRUE(l.wait_for_worker(30s)) << "the worker did not end";
    return l.status();
  }
};

TEST_F(SetupRunner, CompleteBuildOfACheckout) {
  SetupLauncher l(Mode::checkout);
  l.status_pace = 0ms;  // every progress line reports
  l.scenario({{"record", (l.dir / "call.json").string()}, {"actions", {{{"build", true}}}}});
  setup::SetupStatus end = run(l);
  // The final status clears the step and both counters, so nothing of the last progress line stays
  // behind the finished message.
  EXPECT_EQ(compact(to_json(end)), compact(to_json(setup::SetupStatus{"done", "", 0, 0, "Setup finished. Press Play."})));
  EXPECT_TRUE(fs::is_regular_file(repo_game_exe_path(l.repo)));

  // The engine's command line, folder, environment, priority and session.
  Json call = Json::parse(read_text(l.dir / "call.json"));
  const std::string dump = l.dump.generic_string();  // the dump's folders go with forward slashes
  EXPECT_EQ(call["argv"], Json({"--repo", l.repo.string(), "--install", l.play.string(), "--exefs", dump + "/exefs",
                                "--romfs", dump + "/romfs", "--skip", "doctor"}));
  EXPECT_EQ(call["cwd"], l.repo.string());
  EXPECT_EQ(call["env"]["PYTHONUNBUFFERED"], "1");
  // Ninja replaces %f with the finished and %t with the total number of build steps. That gives
  // lines such as "[1/2] lifting main", the form the runner reads as progress.
  EXPECT_EQ(call["env"]["NINJA_STATUS"], "[%f/%t] ");
  // This dump has no add-on, so the variable is absent altogether and not set to an empty text.
  // The release test below covers the other case.
  EXPECT_FALSE(call["env"].contains("ZQ4_AOC_DIR"));
#ifdef _WIN32
  EXPECT_EQ(call["priority_class"], 0x4000);  // BELOW_NORMAL_PRIORITY_CLASS
  EXPECT_EQ(call["no_window"], true);         // CREATE_NO_WINDOW
#else
  EXPECT_EQ(call["nice"], 10);
  EXPECT_EQ(call["session_leader"], true);
#endif

  // Log: the dump line, the command line, then the engine's lines without its progress lines.
  std::vector<std::string> log = l.ring();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "--- setup: dump exefs " + dump + "/exefs, romfs " + dump + "/romfs");
  // The logged command shows only the file name of Python but the whole path of the engine script.
  // The -u is part of the command line, though the engine does not see it in its own argv.
  EXPECT_EQ(log[1], "> " + testing::machine_python().filename().string() + " -u " + l.engine.string() + " --repo " +
                        l.repo.string() + " --install " + l.play.string() + " --exefs " + dump + "/exefs --romfs " +
                        dump + "/romfs --skip doctor");
  // Lines of the scan and counter forms move the progress and still stay in the log. Only the
  // @progress lines are taken out, which the loop below checks by looking for the prefix at
  // position 0.
  EXPECT_TRUE(contains(log, "scan: 2 2 files"));
  EXPECT_TRUE(contains(log, "[1/2] lifting main"));
  for (const auto& line : log) EXPECT_NE(line.rfind("@progress", 0), 0u) << line;
  // The ring, the events and the file must agree line for line. This can hold only while a run
  // stays under the 600 lines the ring keeps; see RingAndFileAcrossRuns.
  EXPECT_EQ(logged_lines(l), log);
  EXPECT_EQ(file_lines(l.log_file()), log);

  // Progress reached the status, from each line form; the last event is the final status.
  auto statuses = events_named(l, "setup-status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), to_json(setup::SetupStatus{"running", "setup", 0, 0, "Setting up..."}));
  auto seen = [&](const setup::SetupStatus& s) {
    return std::find(statuses.begin(), statuses.end(), to_json(s)) != statuses.end();
  };
  EXPECT_TRUE(seen({"running", "setup", 4, 9, "Reading the game files"}));  // @progress
  EXPECT_TRUE(seen({"running", "setup", 1, 2, "Setting up..."}));          // scan: and [1/2]
  EXPECT_EQ(statuses.back(), to_json(end));
}

TEST_F(SetupRunner, ReleasePackageSkipsNothingAndPassesTheAddOn) {
  SetupLauncher l(Mode::release);
  testing::write_dlc(l.dump, "0100ABCDEF012345");
  Config config = l.config();
  config.no_streamline = true;
  l.store(config);
  l.scenario({{"record", (l.dir / "call.json").string()}, {"actions", {{{"build", true}}}}});
  setup::SetupStatus end = run(l);
  // Fatal, with the log in the message: after a failed run the files read below may not exist, and
  // their errors would hide the real reason.
  ASSERT_EQ(end.state, "done") << end.message << "\n" << testing::read_text(l.log_file());
  EXPECT_TRUE(fs::is_regular_file(l.play / "tavo.exe"));
  Json call = Json::parse(read_text(l.dir / "call.json"));
  // Four options with their values fill argv[0] to argv[7], so --skip is at 8, its value at 9 and
  // the next option at 10.
  EXPECT_EQ(call["argv"][8], "--skip");
  // A package skips nothing, yet the option keeps a real, empty argument as its value. Were it
  // dropped, --no-streamline would come directly after --skip.
  EXPECT_EQ(call["argv"][9], "");
  EXPECT_EQ(call["argv"][10], "--no-streamline");
  EXPECT_EQ(call["env"]["ZQ4_AOC_DIR"], l.dump.generic_string() + "/dlc");
  // The empty argument shows as two spaces in the logged command line.
  EXPECT_NE(l.ring()[1].find(" --skip  --no-streamline"), std::string::npos) << l.ring()[1];
  EXPECT_TRUE(fs::is_regular_file(l.play / "setup.log"));
}

TEST_F(SetupRunner, HowARunEnds) {
  const std::string log_note = "The last lines of the log say why; the full log is ";
  // Two messages are only markers, because the full text needs the log path of a launcher that
  // does not exist yet: "" becomes the text for exit code 1, and "0xc0000005" the text for that
  // code. The first case shows that exit code 0 alone is not success: the engine's own status must
  // also say it is done.
  struct Case {
    const char* name;
    Json scenario;
    const char* state;
    std::string message;
  } cases[] = {
      {"exit 0 while the engine's status says running", {{"actions", {{{"state", "running"}}}}, {"exit", 0}},
       "cancelled", kPaused},
      {"the last @error line wins", {{"actions", {{{"error", "first"}}, {{"error", "second\nline"}}}}, {"exit", 2}},
       "error", "second\nline"},
      {"no @error line", {{"actions", Json::array()}, {"exit", 1}}, "error", ""},
      // A crash reads as the matching Windows exception code, not as the shell's 128 + signal.
      {"ended by a crash signal", {{"actions", {{{"signal", 11}}}}}, "error", "0xc0000005"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new launcher for each case, so neither the ring nor the engine's status file carries
    // anything over from the case before.
    SetupLauncher l(Mode::checkout);
    l.scenario(c.scenario);
    if (c.message.empty())
      c.message = "Setting up... failed (exit code: 1). " + log_note + platform::display_path(l.log_file()) + ".";
    if (c.message == "0xc0000005")
      c.message = "Setting up... failed (exit code: 0xc0000005). " + log_note + platform::display_path(l.log_file()) + ".";
    setup::SetupStatus end = run(l);
    EXPECT_EQ(end.state, c.state);
    EXPECT_EQ(end.message, c.message);
    EXPECT_EQ(end.step, "");
    if (end.state == std::string("error")) {
      // A failure adds its message as the last log entry. The message "second\nline" stays a
      // single entry with the line feed inside it.
      EXPECT_EQ(l.ring().back(), "error: " + c.message);
    }
  }
}

TEST_F(SetupRunner, FailuresBeforeTheEngineRuns) {
  {
    SetupLauncher l(Mode::checkout);
    // Starting still succeeds without the engine, as run() checks. The missing file is found on
    // the worker and is reported through the final status, not as an error of start().
    fs::remove(l.engine);
    setup::SetupStatus end = run(l);
    EXPECT_EQ(end.state, "error");
    EXPECT_EQ(end.message, "the setup engine was not found at " + l.engine.string());
    EXPECT_EQ(l.ring().back(), "error: " + end.message);
  }
  {
    SetupLauncher l(Mode::checkout, {{"ZQ4_PYTHON", "/no/such/python3"}});
    EXPECT_EQ(run(l).message,
              "Python was not found. Install Python 3.12 with zstandard, or set ZQ4_PYTHON to its python.exe.");
  }
  {
    // A package whose Python is a file that cannot be run.
    SetupLauncher l(Mode::release);
    fs::path python = l.exe / "tools" / "python" / "python.exe";
    fs::remove(python);
    // The empty file exists, so the search for Python accepts it and the failure comes only when
    // the process is started. That gives a different message from the case above.
    write_text(python, "");
    setup::SetupStatus end = run(l);
    std::string quoted = "\"";  // in quotes, backslashes doubled
    for (char c : python.string()) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(end.message.rfind("could not start " + quoted + "\": ", 0), 0u) << end.message;
    // The system's own wording differs between platforms, so only the start of the message and the
    // error code marker are compared.
    EXPECT_NE(end.message.find("(os error "), std::string::npos) << end.message;
  }
}

TEST_F(SetupRunner, StartRefusesWithoutGameFilesAndWhileRunning) {
  SetupLauncher l(Mode::checkout);
  Config config = l.config();
  std::string dump = config.dump_dir;
  // A folder name of blanks counts as no choice. The refusal comes from start() itself, before any
  // job exists, so the state stays empty as in a launcher that never ran setup.
  config.dump_dir = " ";
  l.store(config);
  Status refused = l.start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Choose your game files first.");
  EXPECT_EQ(l.status().state, "");

  config.dump_dir = dump;
  l.store(config);
  // The hanging engine keeps the first job alive for as long as needed, so the second start is
  // certain to meet a running one.
  l.scenario({{"actions", {{{"hang", true}}}}});
  ASSERT_TRUE(l.start());
  Status second = l.start();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Setup is already running.");
  EXPECT_EQ(l.status().state, "running");
  // Cancelling only asks for the end; the worker sets the final state. The state is therefore read
  // after the wait.
  setup::cancel_setup(*l.shared);
  ASSERT_TRUE(l.wait_for_worker(20s));
  EXPECT_EQ(l.status().state, "cancelled");
}

TEST_F(SetupRunner, CancelEndsTheWholeTreeAndPauses) {
  SetupLauncher l(Mode::checkout);
  const fs::path call = l.dir / "call.json";
  const fs::path child = l.dir / "child.pid";
  // The engine starts a child that lives 600 s, prints an @error line and then hangs. Without the
  // cancel, the error line or exit code 3 would decide the outcome; the checks below show that the
  // cancel outranks both.
  l.scenario({{"record", call.string()},
              {"actions",
               {{{"child", 600}, {"pid_file", child.string()}},
                {{"error", "this text is not the outcome"}},
                {{"hang", true}}}},
              {"exit", 3}});
  ASSERT_TRUE(l.start());
  ASSERT_TRUE(eventually([&] { return fs::exists(child) && fs::exists(call); }));
  const uint32_t engine = Json::parse(read_text(call))["pid"];
  const uint32_t grandchild = static_cast<uint32_t>(std::stoul(read_text(child)));
  EXPECT_EQ(l.shared->pid.load(), engine);
  // Shows that the grandchild really was alive before the cancel. Otherwise the last check would
  // also pass for a child that had ended by itself.
  EXPECT_FALSE(process_gone(grandchild));

  setup::cancel_setup(*l.shared);
  ASSERT_TRUE(l.wait_for_worker(20s));
  EXPECT_EQ(l.status().state, "cancelled");
  EXPECT_EQ(l.status().message, kPaused);
  EXPECT_EQ(l.shared->pid.load(), 0u);
  // The worker may finish a moment before the system has removed the processes, so their end is
  // polled for and not checked once.
  EXPECT_TRUE(eventually([&] { return process_gone(engine) && process_gone(grandchild); }));
}

TEST_F(SetupRunner, ADescendantHoldingThePipesDoesNotKeepTheRunGoing) {
  SetupLauncher l(Mode::checkout);
  const fs::path child = l.dir / "child.pid";
  // The child inherits the engine's output pipes, so they would not reach end of file for 600 s
  // after the engine has exited. The runner must go by the end of the engine, and still log "bye",
  // which is printed after the child was started.
  l.scenario({{"actions",
               {{{"build", true}}, {{"child", 600}, {"keep_pipes", true}, {"pid_file", child.string()}}, {{"print", "bye"}}}},
              {"exit", 0}});
  auto began = std::chrono::steady_clock::now();
  setup::SetupStatus end = run(l);
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(end.state, "done");
  EXPECT_LT(took, 120s) << "the run waited for the descendant's 600 s";
  EXPECT_TRUE(contains(l.ring(), "bye"));
  ASSERT_TRUE(fs::exists(child));
  // A descendant that holds the pipes is ended with the run. One with its output redirected is
  // left running; see AChildWithItsOutputRedirectedIsLeftAlone.
  EXPECT_TRUE(eventually([&] { return process_gone(static_cast<uint32_t>(std::stoul(read_text(child)))); }));
}

TEST_F(SetupRunner, PipesClosedEarlyStillWaitForTheEngineAndItsCancel) {
  SetupLauncher l(Mode::checkout);
  const fs::path call = l.dir / "call.json";
  l.scenario({{"record", call.string()}, {"actions", {{{"print", "going quiet"}}, {{"close_output", true}}, {{"hang", true}}}}});
  ASSERT_TRUE(l.start());
  // The worker lets go of the process id once it has seen the pipes close, before it waits
  // for the engine itself: the run is still going then.
  ASSERT_TRUE(eventually([&] { return contains(l.ring(), "going quiet") && l.shared->pid.load() == 0; }));
  EXPECT_EQ(l.status().state, "running");
  setup::cancel_setup(*l.shared);
  ASSERT_TRUE(l.wait_for_worker(20s));
  EXPECT_EQ(l.status().state, "cancelled");
  // No polling here: the worker waits for the engine itself, so the process must be gone once the
  // worker has ended.
  EXPECT_TRUE(process_gone(Json::parse(read_text(call))["pid"]));
}

TEST_F(SetupRunner, LinesAsThePipeDeliversThem) {
  SetupLauncher l(Mode::checkout);
  l.status_pace = 0ms;
  // Each piece tests one rule. All carriage returns before a line feed are dropped; the lone byte
  // FF is not valid UTF-8 and becomes U+FFFD; "@progress 3 10 x two words" gives 3 of 10 with the
  // message "two words", without the x. A last line without a line feed still counts.
  l.scenario({{"actions",
               {{{"raw", "first\r\nsecond \u00ff\r\r\n@progress 3 10 x two words\n[12/345] compiling\n"},
                 {"encoding", "latin-1"}},
                {{"raw", "no end on stderr"}, {"stream", "stderr"}},
                {{"raw", "[12/] nothing after the slash\n scan: 1 2\nlast without end"}}}}});
  // No build action ran, so the engine never recorded that it was done, and its normal exit counts
  // as a pause.
  EXPECT_EQ(run(l).state, "cancelled");
  std::vector<std::string> log = l.ring();
  log.erase(log.begin(), log.begin() + 2);  // the dump and command lines
  std::vector<std::string> out;
  // stderr has a pipe of its own, so its line can land anywhere between the stdout lines. It is
  // taken out before the order is compared and looked for separately.
  for (const auto& line : log)
    if (line != "no end on stderr") out.push_back(line);
  EXPECT_EQ(out, (std::vector<std::string>{"first", "second \xEF\xBF\xBD", "[12/345] compiling", "[12/] nothing after the slash",
                                           " scan: 1 2", "last without end"}));
  EXPECT_TRUE(contains(log, "no end on stderr"));
  auto statuses = events_named(l, "setup-status");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), to_json(setup::SetupStatus{"running", "setup", 3, 10, "two words"})),
            statuses.end());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), to_json(setup::SetupStatus{"running", "setup", 12, 345, "Setting up..."})),
            statuses.end());
}

TEST(SetupLogBatch, GoesOutAt201LinesOrAfterTheDelay) {
  using Clock = setup::LogBatch::Clock;
  // The batch gets every moment as an argument, so the test moves through time by adding to this
  // point and never sleeps.
  const Clock::time_point start{};
  setup::LogBatch batch(start);
  EXPECT_FALSE(batch.due(start + 1s));  // nothing to send
  // With nothing to send, the wait is the full limit the caller passed in.
  EXPECT_EQ(batch.wait(start, setup::kOutputPoll), setup::kOutputPoll);

  // After a quiet spell a line goes at once.
  const auto quiet = start + 1s;
  batch.add("ready");
  EXPECT_TRUE(batch.due(quiet));
  EXPECT_EQ(batch.take(quiet), std::vector<std::string>{"ready"});

  // 250 lines at one moment: 201 go as soon as the 201st is there, the rest once 250 ms passed.
  size_t sent = 0;
  for (int i = 1; i <= 250; ++i) {
    batch.add("line " + std::to_string(i));
    if (batch.due(quiet)) {
      EXPECT_EQ(i, 201);
      EXPECT_EQ(batch.wait(quiet, setup::kOutputPoll), 0ms);
      sent = batch.take(quiet).size();
    }
  }
  EXPECT_EQ(sent, 201u);
  // The limit is strict: at exactly 250 ms the batch is not yet due, one millisecond later it is.
  // The wait agrees with that: 100 ms after the last send it is 250 - 100 + 1 = 151 ms, so a
  // caller that sleeps so long does not wake too early.
  EXPECT_FALSE(batch.due(quiet + setup::kLogBatchDelay));
  EXPECT_EQ(batch.wait(quiet + 100ms, 1s), setup::kLogBatchDelay - 100ms + 1ms);
  EXPECT_TRUE(batch.due(quiet + setup::kLogBatchDelay + 1ms));
  std::vector<std::string> rest = batch.take(quiet + setup::kLogBatchDelay + 1ms);
  ASSERT_EQ(rest.size(), 49u);
  EXPECT_EQ(rest.front(), "line 202");
  EXPECT_TRUE(batch.empty());
}

TEST(SetupStatusPacer, TheFirstChangeAtOnceThenAtMostOncePerPaceAndTheLastAlways) {
  using Clock = setup::StatusPacer::Clock;
  const Clock::time_point start{};
  setup::StatusPacer pacer(100ms);
  EXPECT_FALSE(pacer.due(start));
  EXPECT_EQ(pacer.wait(start, 150ms), 150ms);
  pacer.changed();
  EXPECT_TRUE(pacer.due(start));
  pacer.sent(start);
  pacer.changed();  // soon after: held
  EXPECT_FALSE(pacer.due(start + 40ms));
  // 60 ms of the pace are left, plus one, which makes 61. Unlike the log batch, the pacer is
  // already due at exactly 100 ms, as the check below shows.
  EXPECT_EQ(pacer.wait(start + 40ms, 150ms), 61ms);
  // The held change is still owed. Only sent() clears it, so the last state of a run cannot be
  // lost.
  EXPECT_TRUE(pacer.pending());
  EXPECT_TRUE(pacer.due(start + 100ms));
  pacer.sent(start + 100ms);
  EXPECT_FALSE(pacer.pending());
}

TEST_F(SetupRunner, AProgressFloodIsPacedAndItsLastStateReported) {
  constexpr int kLines = 200000;
  SetupLauncher l(Mode::checkout);
  l.scenario({{"actions", {{{"progress_flood", kLines}, {"message", "Reading"}}}}});
  auto began = std::chrono::steady_clock::now();
  run(l);
  auto took = std::chrono::steady_clock::now() - began;
  std::vector<Json> running;
  for (const auto& status : events_named(l, "setup-status"))
    if (status["state"] == "running") running.push_back(status);
  ASSERT_FALSE(running.empty());
  // "Setting up..." at the start, then one at once and at most one per pace after it.
  EXPECT_LE(running.size(), 3u + static_cast<size_t>(took / setup::kStatusPace)) << running.size() << " events";
  // A second limit that does not depend on time, 2000 events for 200000 lines, so a slow machine
  // cannot make the check above meaningless.
  EXPECT_LT(running.size(), static_cast<size_t>(kLines) / 100);
  EXPECT_EQ(running.back(), to_json(setup::SetupStatus{"running", "setup", kLines, kLines, "Reading"}));
}

TEST_F(SetupRunner, LogLinesGoOutInOrderInBatchesOfAtMost201) {
  SetupLauncher l(Mode::checkout);
  l.scenario({{"actions", {{{"print", "ready"}}, {{"lines", 250}}}}});
  run(l);
  std::vector<std::string> lines;
  for (const auto& batch : events_named(l, "setup-log")) {
    EXPECT_LE(batch.size(), setup::kLogBatchLines + 1);
    for (const auto& line : batch) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u + 1 + 250);  // the dump and command lines first
  EXPECT_EQ(lines[2], "ready");
  // Index 2 holds "ready", so line i is at 2 + i, and the 250 lines end at index 252.
  for (int i = 1; i <= 250; ++i) EXPECT_EQ(lines[2 + i], "line " + std::to_string(i));
}

TEST_F(SetupRunner, RingAndFileAcrossRuns) {
  SetupLauncher l(Mode::checkout);
  l.scenario({{"actions", {{{"lines", 1000}}}}});
  run(l);
  std::vector<std::string> ring = l.ring();
  ASSERT_EQ(ring.size(), 600u);
  EXPECT_EQ(ring.front(), "line 401");
  EXPECT_EQ(ring.back(), "line 1000");
  EXPECT_EQ(file_lines(l.log_file()).size(), 1002u);

  l.scenario({{"actions", {{{"print", "second run"}}}}});
  run(l);
  ring = l.ring();
  ASSERT_EQ(ring.size(), 600u);
  EXPECT_EQ(ring.back(), "second run");
  EXPECT_EQ(ring[596], "line 1000");
  std::vector<std::string> file = file_lines(l.log_file());
  EXPECT_EQ(file.size(), 1005u);
  EXPECT_EQ(file[1001], "line 1000");
  EXPECT_EQ(file.back(), "second run");
}

TEST_F(SetupRunner, AFloodIsBatchedAndNeverHoldsTheCaller) {
  constexpr int kLines = 100000;
  SetupLauncher l(Mode::checkout);
  l.scenario({{"actions", {{{"lines", kLines}, {"text", "flood {}"}}}}});
  auto began = std::chrono::steady_clock::now();
  Status started = l.start();
  auto returned = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(started) << started.error();
  // The state is already "running" when start() returns; it does not wait for the worker to get
  // going.
  EXPECT_EQ(l.status().state, "running");
  ASSERT_TRUE(l.wait_for_worker(60s));
  auto whole = std::chrono::steady_clock::now() - began;
  // The command answers long before the run ends: the work is all on the worker.
  EXPECT_LT(returned, whole / 5);

  auto batches = events_named(l, "setup-log");
  size_t lines = 0;
  for (const auto& batch : batches) {
    EXPECT_LE(batch.size(), setup::kLogBatchLines + 1);
    lines += batch.size();
  }
  EXPECT_EQ(lines, kLines + 2u);
  // At most 1000 events for 100002 lines. Full batches of 201 need 498, which leaves room for some
  // smaller ones sent because of the delay.
  EXPECT_LT(batches.size(), (kLines + 2u) / 100);
  std::vector<std::string> ring = l.ring();
  ASSERT_EQ(ring.size(), 600u);
  EXPECT_EQ(ring.front(), "flood " + std::to_string(kLines - 599));
  EXPECT_EQ(ring.back(), "flood " + std::to_string(kLines));
  EXPECT_EQ(file_lines(l.log_file()).size(), kLines + 2u);
}

TEST(SetupReaders, LastLineWithoutLineFeedAndAGoneReceiver) {
  // The chunks split the CR LF pair after "one" and the word "two", so the reader has to carry an
  // unfinished line from one read to the next.
  std::vector<std::string> chunks = {"one\r", "\ntw", "o\nthree"};
  size_t next = 0;
  auto read = [&](char* buffer, size_t size) -> long {
    if (next == chunks.size()) return 0;
    const std::string& chunk = chunks[next++];
    std::copy(chunk.begin(), chunk.begin() + static_cast<long>(std::min(size, chunk.size())), buffer);
    return static_cast<long>(chunk.size());
  };
  setup::LineChannel channel(1);
  setup::forward_output_lines(read, channel);
  // The reader ran to its end on this thread, so all lines are already in the channel and a wait
  // of 0 ms is enough.
  auto got = channel.receive(0ms, 10);
  EXPECT_EQ(got.lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(got.ended);

  // A receiver that has gone stops the reader even while its pipe would go on for ever.
  setup::LineChannel closed(1);
  closed.close();
  long reads = 0;
  setup::forward_output_lines(
      [&](char* buffer, size_t) -> long {
        ++reads;
        buffer[0] = '\n';
        return 1;
      },
      closed);
  // The first read completes a line, handing it over fails, and the reader stops. Without that
  // check this loop would never end.
  EXPECT_EQ(reads, 1);
}

TEST_F(SetupRunner, OpenTheLogOfEitherMode) {
  for (Mode mode : {Mode::checkout, Mode::release}) {
    SetupLauncher l(mode);
    std::vector<fs::path> opened;
    // Records the path and opens nothing. The comparison at the end expects exactly one path,
    // which also shows that the call without a log never reached the opener.
    auto open = [&](const fs::path& path) -> Status {
      opened.push_back(path);
      return {};
    };
    Status none = setup::open_setup_log(l.site(), open);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "There is no setup log yet.");
    write_text(l.log_file(), "line\n");
    EXPECT_TRUE(setup::open_setup_log(l.site(), open));
    EXPECT_EQ(opened, std::vector<fs::path>{l.log_file()});
  }
}

TEST_F(SetupRunner, AChildWithItsOutputRedirectedIsLeftAlone) {
  SetupLauncher l(Mode::checkout);
  const fs::path child = l.dir / "child.pid";
  l.scenario({{"actions", {{{"build", true}}, {{"child", 600}, {"pid_file", child.string()}}}}, {"exit", 0}});
  EXPECT_EQ(run(l).state, "done");
  ASSERT_TRUE(fs::exists(child));
  const uint32_t pid = static_cast<uint32_t>(std::stoul(read_text(child)));
  // Nothing held the pipes, so the run ended with the engine and nothing of its tree was ended.
  EXPECT_FALSE(process_gone(pid));
  // The runner left this child running, so the test has to end it, or it would live on for up to
  // 600 s.
  platform::kill_process_tree(pid);
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

#ifdef _WIN32
TEST_F(SetupRunner, AnEngineThatCrashedShowsTheSystemsCodeInHexadecimal) {
  // The stand-in engine ends by a real access violation; its code arrives with all 32 bits.
  SetupLauncher l(Mode::checkout);
  l.scenario({{"actions", {{{"print", "about to crash"}}, {{"signal", 11}}}}});
  setup::SetupStatus end = run(l);
  EXPECT_EQ(end.state, "error");
  EXPECT_EQ(end.message, "Setting up... failed (exit code: 0xc0000005). The last lines of the log say why; the full "
                         "log is " + platform::display_path(l.log_file()) + ".");
  // Output written before the crash must still reach the log, since the message sends the reader
  // there.
  EXPECT_TRUE(contains(l.ring(), "about to crash"));
}
#endif

}  // namespace
}  // namespace tavo
