/*
 * Checks how the launcher prepares a start of the game: the frame rate read from drav.ini, the
 * user's entries from launch.env, and the program, arguments, folder and environment that
 * build_launch_command puts together from them. The tests work on real files in temporary folders
 * and start no process. LaunchFolder supplies the clock and the launcher's environment through
 * LaunchFacts, so the results don't depend on the machine. Building a command also changes the
 * disk, so a test writes its files first, calls build(), then looks at both the returned command
 * and the folder.
 */
#include "play/launch_command.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The two strings of a setting end up in DRAV_ZQ4_FPS and DRAV_NVN_PRESENT_INTERVAL_HZ. They are
// equal except in the 30 mode, where the first is "0" and the second "30".
TEST(FpsSetting, EachSpellingOfTheSetting) {
  struct Case {
    std::optional<std::string> value;
    FpsSetting want;
  };
  // Blanks around the value are dropped first, so " 30 " is the 30 mode. Other values are read as
  // a number with at most one plus sign, taken from 31 to 240, and written back plainly: "+120"
  // and "0120" both give "120". What does not fit falls back to 60.
  const Case cases[] = {
      {std::nullopt, {"60", "60"}},
      {"", {"60", "60"}},
      {" 30 ", {"0", "30"}},
      {"30", {"0", "30"}},
      {"0", {"0", "30"}},
      {"+120", {"120", "120"}},
      {"31", {"31", "31"}},
      {"240", {"240", "240"}},
      {"0120", {"120", "120"}},
      // Only "0" and "30" as written mean the 30 mode, and 30 is not in the range of its own.
      {"030", {"60", "60"}},
      {"+30", {"60", "60"}},
      {"00", {"60", "60"}},
      {"29", {"60", "60"}},
      {"1", {"60", "60"}},
      {"241", {"60", "60"}},
      {"-60", {"60", "60"}},
      {"++60", {"60", "60"}},
      {"60fps", {"60", "60"}},
      {"6 0", {"60", "60"}},
      {"4294967356", {"60", "60"}},  // 60 beyond 2^32
  };
  // The "(none)" in the failure message tells an absent value from an empty one.
  for (const auto& c : cases) EXPECT_EQ(fps_setting_for(c.value), c.want) << c.value.value_or("(none)");
}

TEST(FpsSetting, ReadFromTheRuntimeSettings) {
  TempDir dir;
  EXPECT_EQ(read_fps_setting(dir.path()), (FpsSetting{"60", "60"}));
  // The section name matches in either case, and the line's value ends before the semicolon:
  // blanks, comment and CR dropped, "30" is left.
  write_text(dir / "drav.ini", "[ZQ4]\r\nfps =  30  ; the game's own mode\r\n");
  EXPECT_EQ(read_fps_setting(dir.path()), (FpsSetting{"0", "30"}));
  // A file in an 8-bit code page is read as its bytes, as the editor that writes it does.
  write_text(dir / "drav.ini", "[zq4]\nfps = 120\nname = caf\xE9\n");
  EXPECT_EQ(read_fps_setting(dir.path()), (FpsSetting{"120", "120"}));
  // A value that is not UTF-8 is none; so is every value of a file that is not ini text.
  EXPECT_EQ(read_runtime_ini_value(dir.path(), "zq4", "name"), std::nullopt);
  // The NUL has to be appended as a char, since a string literal passed as a C string would end at
  // it. It spoils the whole file: the well-formed 120 above it is not used either.
  write_text(dir / "drav.ini", std::string("[zq4]\nfps = 120\n") + '\0');
  EXPECT_EQ(read_fps_setting(dir.path()), (FpsSetting{"60", "60"}));
}

TEST(LaunchEnv, EntriesOfAText) {
  const std::string text =
      "# a comment = not an entry\n"
      "  # indented comment=1\n"
      "A=1\r\n"
      "\n"
      "no equals sign\n"
      "  B  =  two words  \n"
      "C=x=y\n"
      "=no name\n"
      "D=\n"
      "E#=hash in the name\r\n"
      "F=last";
  std::vector<EnvVar> got;
  // pos carries the place in the text from one call to the next. Lines without an entry are passed
  // over inside the call, so nullopt means the end of the text and not a bad line.
  size_t pos = 0;
  while (auto entry = next_launch_env_entry(text, pos)) got.push_back(*entry);
  // The first equals sign splits a line, so C keeps "x=y". An empty value is an entry, an empty
  // name is not, and a # starts a comment only when it is the first thing on its line.
  const std::vector<EnvVar> want = {{"A", "1"}, {"B", "two words"}, {"C", "x=y"}, {"D", ""}, {"E#", "hash in the name"}, {"F", "last"}};
  EXPECT_EQ(got, want);
}

// An empty play folder with a fixed clock and environment. Tests add files or change fields
// between builds, and the next build() sees the change. tavo.exe is only named, not created: a
// command can be built without it.
struct LaunchFolder {
  // Fields are initialised in the order they are declared, so dir must stay before play, and play
  // before exe.
  TempDir dir;
  fs::path play = dir / "play";
  fs::path exe = play / "tavo.exe";
  std::map<std::string, std::string> launcher_env;
  // Fixed so that the log name is known beforehand: play-1700000000.log.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

  LaunchFolder() { fs::create_directories(play); }

  LaunchCommand build() {
    LaunchFacts facts;
    // The map is looked up at the time of the call, and a name that is not in it counts as unset
    // in the launcher's own environment.
    facts.launcher_env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = launcher_env.find(name);
      if (it == launcher_env.end()) return std::nullopt;
      return it->second;
    };
    facts.now = now;
    return build_launch_command(play, exe, facts);
  }
  // The expected text of a path below play: separators of the platform, then path_arg, the form
  // the command uses for its arguments and variables.
  std::string p(std::string_view rest) const { return path_arg((play / rest).make_preferred()); }
};

std::vector<std::string> names_of(const std::vector<EnvVar>& env) {
  std::vector<std::string> names;
  for (const auto& [name, value] : env) names.push_back(name);
  return names;
}

// Compares names exactly, which the lower-case cases below depend on, and tells an absent variable
// (nullopt) from an empty one.
std::optional<std::string> value_of(const std::vector<EnvVar>& env, std::string_view name) {
  for (const auto& [n, v] : env)
    if (n == name) return v;
  return std::nullopt;
}

TEST(LaunchCommand, CommandLineFolderAndPreparations) {
  LaunchFolder f;
  write_text(f.play / "shader_cache" / "spirv.preload.pack", "stale");
  // A patched exefs without its main module is not used.
  write_text(f.play / "build" / "exefs-patched" / "m3_state.json", "{}");
  LaunchCommand launch = f.build();
  EXPECT_EQ(launch.program, f.exe);
  EXPECT_EQ(launch.cwd, f.play);
  const std::vector<std::string> want = {"--exefs", f.p("exefs"), "--link", "host", "--gfx", "window",
                                         "--log", f.p("work/logs/play-1700000000.log")};
  EXPECT_EQ(launch.args, want);
  // Building the command made this folder; the fixture creates only play.
  EXPECT_TRUE(fs::is_directory(f.play / "work" / "logs"));
  EXPECT_FALSE(fs::exists(f.play / "shader_cache" / "spirv.preload.pack"));

  // An empty file is enough: the patched folder is chosen because main is there, not for what it
  // holds.
  write_text(f.play / "build" / "exefs-patched" / "main", "");
  f.now += std::chrono::milliseconds(999);  // the same second names the same log
  launch = f.build();
  EXPECT_EQ(launch.args[1], f.p("build/exefs-patched"));
  EXPECT_EQ(launch.args[7], f.p("work/logs/play-1700000000.log"));

  // A clock before 1970 counts as zero, so -5 seconds gives play-0.log and not a name with a minus
  // sign.
  f.now = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  EXPECT_EQ(f.build().args[7], f.p("work/logs/play-0.log"));
}

TEST(LaunchCommand, EnvironmentWithoutUserEntries) {
  LaunchFolder f;
  LaunchCommand launch = f.build();
  // The whole list is compared, so the order counts too. The language and add-on variables are
  // missing because there is no drav.ini and no dlc folder yet.
  const std::vector<EnvVar> want = {
      {"VELK_NX2_TRY_TEX_WRITEBACK", "2"},
      {"VELK_NX2_NVN_FEEDBACK_REUSE", "100000"},
      {"VELK_NX2_NVN_FEEDBACK_REUSE_PROGRAM", "1"},
      {"VELK_NX2_NVN_HMMA_DIRECT", "1"},
      {"VELK_NX2_NVN_HMMA_INLINE", "1"},
      {"DRAV_INI", f.p("drav.ini")},
      {"DRAV_ZQ4_FPS", "60"},
      {"DRAV_NVN_PRESENT_INTERVAL_HZ", "60"},
      {"DRAV_FS_ROMFS", f.p("romfs")},
      {"DRAV_FS_SAVE_DIR", f.p("save")},
      {"DRAV_NVN_SHADER_CACHE", f.p("shader_cache/spirv")},
      {"DRAV_NVN_DUMP_MISSING", f.p("work/missing")},
  };
  EXPECT_EQ(launch.env, want);

  // The launcher's own value of a renderer variable is inherited, not replaced.
  f.launcher_env["VELK_NX2_NVN_HMMA_DIRECT"] = "0";
  fs::create_directories(f.play / "dlc");
  write_text(f.play / "drav.ini", "[system]\nlanguage = ja \n[zq4]\nfps = 144\n");
  launch = f.build();
  EXPECT_EQ(value_of(launch.env, "VELK_NX2_NVN_HMMA_DIRECT"), std::nullopt);
  EXPECT_EQ(value_of(launch.env, "DRAV_SYSTEM_LANGUAGE"), "ja");
  EXPECT_EQ(value_of(launch.env, "DRAV_ZQ4_FPS"), "144");
  EXPECT_EQ(value_of(launch.env, "DRAV_NVN_PRESENT_INTERVAL_HZ"), "144");
  EXPECT_EQ(value_of(launch.env, "DRAV_AOC_DIR"), f.p("dlc"));
}

TEST(LaunchCommand, UserEntriesAgainstTheLaunchersOwn) {
  struct Case {
    std::string launch_env;
    std::string name;
    std::optional<std::string> want;
  };
  LaunchFolder f;
  // Gives DRAV_AOC_DIR a value of the launcher's own for the user's entry to compete with.
  fs::create_directories(f.play / "dlc");
  // Three rules meet here. A renderer default gives way to the user's entry in either case.
  // DRAV_INI and DRAV_FS_SAVE_DIR are set over the user's value. DRAV_FS_ROMFS and DRAV_AOC_DIR
  // give way only to the exact spelling, so drav_fs_romfs leaves the launcher's path standing. Of
  // two entries with one name, the later counts.
  const Case cases[] = {
      {"VELK_NX2_TRY_TEX_WRITEBACK=0\n", "VELK_NX2_TRY_TEX_WRITEBACK", "0"},
      // The user's lower-case spelling also keeps the default out.
      {"velk_nx2_try_tex_writeback=0\n", "VELK_NX2_TRY_TEX_WRITEBACK", std::nullopt},
      {"velk_nx2_try_tex_writeback=0\n", "velk_nx2_try_tex_writeback", "0"},
      {"DRAV_INI=C:/elsewhere.ini\n", "DRAV_INI", f.p("drav.ini")},
      {"DRAV_FS_SAVE_DIR=/mine\n", "DRAV_FS_SAVE_DIR", f.p("save")},
      {"DRAV_FS_ROMFS=/my/romfs\n", "DRAV_FS_ROMFS", "/my/romfs"},
      {"drav_fs_romfs=/my/romfs\n", "DRAV_FS_ROMFS", f.p("romfs")},
      {"DRAV_AOC_DIR=/my/dlc\n", "DRAV_AOC_DIR", "/my/dlc"},
      {"drav_aoc_dir=/my/dlc\n", "DRAV_AOC_DIR", f.p("dlc")},
      {"MY_TOOL=1\nMY_TOOL=2\n", "MY_TOOL", "2"},
      // Not UTF-8: nothing of the file counts, and every default is there.
      {"VELK_NX2_TRY_TEX_WRITEBACK=0\nMY_TOOL=\xC3\x28\n", "VELK_NX2_TRY_TEX_WRITEBACK", "2"},
      {"VELK_NX2_TRY_TEX_WRITEBACK=0\nMY_TOOL=\xC3\x28\n", "MY_TOOL", std::nullopt},
  };
  for (const auto& c : cases) {
    write_text(f.play / "launch.env", c.launch_env);
    EXPECT_EQ(value_of(f.build().env, c.name), c.want) << c.launch_env;
  }

  // The user's entries come first, in file order, then the defaults and the runtime's own.
  write_text(f.play / "launch.env", "B=1\nA=2\n");
  auto names = names_of(f.build().env);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "B");
  EXPECT_EQ(names[1], "A");
  EXPECT_EQ(names[2], "VELK_NX2_TRY_TEX_WRITEBACK");
}

TEST(SetEnvVar, ReplacesInPlace) {
  std::vector<EnvVar> env;
  set_env_var(env, "A", "1");
  set_env_var(env, "B", "2");
  // A keeps its first place and takes the new value; it is not moved behind B.
  set_env_var(env, "A", "3");
  EXPECT_EQ(env, (std::vector<EnvVar>{{"A", "3"}, {"B", "2"}}));
}

TEST(StreamlineSync, CopiesOnceAndRetriesAfterAFailedCopy) {
  TempDir dir;
  const fs::path play = dir.path();
  const fs::path source = play / "upscalers" / "streamline";
  const fs::path target = play / "user" / "streamline";

  sync_streamline_runtime(play);  // nothing downloaded: nothing happens
  EXPECT_FALSE(fs::exists(play / "user"));

  write_text(source / "sl.interposer.dll", "interposer");
  write_text(source / "sl.common.dll", "common");
  // Only files directly in the source folder are copied, so this one must not turn up in the
  // target.
  write_text(source / "nested" / "skipped.dll", "x");
  // A folder where a file must go makes that one copy fail.
  fs::create_directories(target / "sl.common.dll");
  sync_streamline_runtime(play);
  // The interposer's presence is what marks a finished copy. Left behind after a failure, it would
  // keep the next sync from copying sl.common.dll.
  EXPECT_FALSE(fs::exists(target / "sl.interposer.dll")) << "a partial copy must not look finished";

  // Clears the obstacle; remove works on this folder because it is empty.
  fs::remove(target / "sl.common.dll");
  sync_streamline_runtime(play);
  EXPECT_EQ(read_text(target / "sl.interposer.dll"), "interposer");
  EXPECT_EQ(read_text(target / "sl.common.dll"), "common");
  EXPECT_FALSE(fs::exists(target / "nested"));

  // Done while the interposer is there; deleting it brings the next copy.
  write_text(source / "sl.common.dll", "common v2");
  sync_streamline_runtime(play);
  EXPECT_EQ(read_text(target / "sl.common.dll"), "common");
  fs::remove(target / "sl.interposer.dll");
  sync_streamline_runtime(play);
  EXPECT_EQ(read_text(target / "sl.common.dll"), "common v2");
  EXPECT_TRUE(fs::exists(target / "sl.interposer.dll"));
}

TEST(StreamlineSync, RunsAsPartOfTheLaunch) {
  LaunchFolder f;
  write_text(f.play / "upscalers" / "streamline" / "sl.interposer.dll", "interposer");
  // The command itself is not needed here, only what building it does to the folder.
  f.build();
  EXPECT_EQ(read_text(f.play / "user" / "streamline" / "sl.interposer.dll"), "interposer");
}

}  // namespace
}  // namespace tavo
