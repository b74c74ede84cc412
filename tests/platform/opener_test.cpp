// Opening a folder or file for the user, with stand-ins for xdg-open on PATH.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {
namespace {

// What the shell cannot open, it says; a bare name is never handed to it, since the shell would
// look it up as a program.
TEST(Opener, TheShellsOwnFailureIsTheAnswer) {
  TempDir dir;
  Status missing = platform::open_for_user((dir / "no such folder").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), platform::error_text(ERROR_FILE_NOT_FOUND));
  for (const char* name : {"notepad", "saves\\slot.sav", ""}) {
    Status refused = platform::open_for_user(name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), platform::error_text(ERROR_INVALID_NAME)) << name;
  }
}

}  // namespace
}  // namespace tavo::testing
#else
#include <csignal>

#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/children.hpp"
#include "platform/platform.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// A folder whose only xdg-open is the given shell script; PATH leads there first.
class Opener : public ::testing::Test {
 protected:
  void stand_in(const std::string& script) {
    const fs::path program = bin_ / "xdg-open";
    fs::create_directories(bin_);
    write_text(program, "#!/bin/sh\n" + script);
    fs::permissions(program, fs::perms::owner_all);
  }
  fs::path at(std::string_view name) const { return dir_ / name; }
  std::string read(std::string_view name) const {
    std::ifstream in(at(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The shell is found through the system folders behind the stand-in's.
  std::string shell_path() const { return bin_.string() + ":/usr/bin:/bin"; }

  TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  ScopedEnv path_{"PATH", shell_path()};
  ScopedEnv folder_{"TAVO_OPENER_DIR", dir_.path().string()};
};

// An opener without a handler says a great deal (its shell's errors, every browser it tried);
// the answer is its last line that says something, cut short.
TEST_F(Opener, AnOpenerThatFailsGivesItsLastWordsOnOneShortLine) {
  struct Case {
    std::string script;
    std::string error;
  };
  const std::string path = "/home/me/my saves";
  const std::string long_line(300, 'w');
  const Case cases[] = {
      {"echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "xdg-open: no method available for opening '/home/me/my saves'"},
      // What it tried first, then its verdict; standard output counts too.
      {"i=0\nwhile [ $i -lt 20 ]; do echo \"/usr/bin/xdg-open: 882: browser$i: not found\" >&2; i=$((i+1)); done\n"
       "echo 'xdg-open: no method available'\nexit 3\n",
       "xdg-open: no method available"},
      // Blank lines after it say nothing; runs of blanks become single spaces, bytes that are
      // not UTF-8 a replacement character.
      {"printf 'first line\\n  second\\377   line  \\n\\n   \\n\\t\\n'\nexit 1\n", "second\xEF\xBF\xBD line"},
      {"exit 4\n", "xdg-open ended with exit code 4."},
      {"printf '\\n \\n'\nexit 5\n", "xdg-open ended with exit code 5."},
      {"kill -9 $$\n", "xdg-open ended with exit code 137."},
      // A last line too long for a toast is cut, after about 200 characters.
      {("echo 'a short line' >&2\necho '" + long_line + "' >&2\nexit 2\n"), long_line.substr(0, 200) + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    stand_in(c.script);
    Status opened = platform::open_for_user(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
  }

  // The cut falls on a character boundary.
  stand_in("i=0\nwhile [ $i -lt 400 ]; do printf 'é%04d ' $i >&2; i=$((i+1)); done\nexit 2\n");
  Status opened = platform::open_for_user(path);
  ASSERT_FALSE(opened);
  EXPECT_LE(opened.error().size(), 210u);
  EXPECT_TRUE(valid_utf8(opened.error()));
  EXPECT_EQ(opened.error().rfind("é0000 é0001 ", 0), 0u) << opened.error();
  EXPECT_TRUE(opened.error().ends_with("…")) << opened.error();

  // The message the open commands answer with names the path first.
  stand_in("echo 'Warning: a theme is missing' >&2\necho \"no handler for $1\" >&2\nexit 3\n");
  EXPECT_EQ(open_in_explorer(at("a/b")).error(),
            "Could not open " + at("a/b").string() + ": no handler for " + at("a/b").string());
}

TEST_F(Opener, NoOpenerAtAllIsTheSystemsError) {
  ScopedEnv empty{"PATH", bin_.string()};
  fs::create_directories(bin_);
  Status opened = platform::open_for_user("/tmp");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), platform::error_text(ENOENT));
}

TEST_F(Opener, AnOpenerThatEndsWellIsASuccessAndGetsThePathAsOneArgument) {
  stand_in("printf '%s|%s' \"$#\" \"$1\" > \"$TAVO_OPENER_DIR/args\"\necho 'some chatter' >&2\nexit 0\n");
  EXPECT_TRUE(platform::open_for_user("/home/me/a 'b' $c"));
  EXPECT_EQ(read("args"), "1|/home/me/a 'b' $c");
}

// An opener that runs the program itself stays until that program ends: the answer comes
// without it, and what it starts may write its output long after the answer and live on.
TEST_F(Opener, AnOpenerThatStaysDoesNotHoldTheAnswer) {
  // Both wait for "go", and give up once the test's folder is gone.
  const std::string until_go = "while [ ! -e \"$TAVO_OPENER_DIR/go\" ] && [ -d \"$TAVO_OPENER_DIR\" ]; do sleep 0.05; done\n";
  stand_in("( " + until_go +
           "  echo 'a late warning' >&2; echo 'a late line'; echo alive > \"$TAVO_OPENER_DIR/child\" ) &\n"
           "echo $$ > \"$TAVO_OPENER_DIR/pid.tmp\"; mv \"$TAVO_OPENER_DIR/pid.tmp\" \"$TAVO_OPENER_DIR/pid\"\n" +
           until_go + "wait\n");
  EXPECT_TRUE(platform::open_for_user("/home/me"));
  ASSERT_TRUE(eventually([&] { return fs::exists(at("pid")); }));
  const auto pid = static_cast<uint32_t>(std::stoul(read("pid")));
  EXPECT_TRUE(platform::process_alive(pid)) << "the opener had ended before the answer";

  write_text(at("go"), "");
  EXPECT_TRUE(eventually([&] { return fs::exists(at("child")); })) << "what the opener started did not live on";
  EXPECT_EQ(read("child"), "alive\n");
  // Ended, and reaped: never signalled here, since its id may belong to another process by then.
  EXPECT_TRUE(eventually([&] { return !platform::process_alive(pid); }));
}

// A launcher killed while its opener runs leaves the opener's folder in the temporary folder;
// the next run of an opener removes it, and never the folder of a launcher that still runs, nor
// anything that is not an opener's folder, however old.
TEST_F(Opener, AKilledLaunchersFolderGoesWhenAnOpenerRunsNextAndNothingElseDoes) {
  const fs::path temp = dir_ / "temp";
  fs::create_directories(temp);
  ScopedEnv tmpdir{"TMPDIR", temp.string()};
  // The opener ends the launcher that started it, as a kill would.
  stand_in("kill -9 $PPID\necho gone > \"$TAVO_OPENER_DIR/killed\"\n");
  platform::ProcessSpec spec;
  spec.program = test_child();
  spec.args = {"open", "/home/me"};
  const Ran killed = run(spec);
  ASSERT_TRUE(killed.started) << killed.error;
  EXPECT_EQ(killed.code, 128 + SIGKILL) << killed.out;
  ASSERT_TRUE(eventually([&] { return fs::exists(at("killed")); }));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(platform::path_text(left[0].filename()).starts_with("tavo-open-"));

  // A running launcher's folder: another process holds its lock.
  const fs::path running = temp / "tavo-open-0123456789abcdef";
  LockHolder holder(running / "opener.lock");
  ASSERT_EQ(holder.answer(), "locked");
  // Not the opener's: a folder of its name without its lock file; the user's folders whose
  // names only begin like it, one with a file of the lock's name in it; a link of its name.
  const fs::path unlocked = temp / "tavo-open-fedcba9876543210";
  fs::create_directories(unlocked);
  write_text(temp / "tavo-open-photos" / "holiday.jpg", "sea");
  write_text(temp / "tavo-open-0123456789ABCDEF" / "opener.lock", "");
  write_text(dir_ / "elsewhere" / "keep", "mine");
  fs::create_directory_symlink(dir_ / "elsewhere", temp / "tavo-open-00000000000000ff");
  write_text(dir_ / "elsewhere" / "opener.lock", "");
  fs::create_directories(temp / "other-program");
  for (const auto& entry : fs::directory_iterator(temp))
    if (!entry.is_symlink()) fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(24));

  stand_in("exit 0\n");
  ASSERT_TRUE(platform::open_for_user("/home/me"));
  EXPECT_FALSE(present(left[0]));
  EXPECT_TRUE(present(running / "opener.lock"));
  EXPECT_TRUE(present(unlocked));
  EXPECT_EQ(read_text(temp / "tavo-open-photos" / "holiday.jpg"), "sea");
  EXPECT_TRUE(present(temp / "tavo-open-0123456789ABCDEF" / "opener.lock"));
  EXPECT_TRUE(present(temp / "tavo-open-00000000000000ff"));
  EXPECT_EQ(read_text(dir_ / "elsewhere" / "keep"), "mine");
  EXPECT_TRUE(present(temp / "other-program"));
  std::vector<fs::path> after;
  for (const auto& entry : fs::directory_iterator(temp)) after.push_back(entry.path());
  EXPECT_EQ(after.size(), 6u) << "the run's own folder went with it";

  holder.end();
  ASSERT_TRUE(platform::open_for_user("/home/me"));
  EXPECT_FALSE(present(running));
}

}  // namespace
}  // namespace tavo::testing
#endif
