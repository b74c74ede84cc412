/*
 * Builds small checkouts and release packages in temporary folders and checks which repository,
 * play, save, unpack and tool folders come out for them. Each test lays out its tree first, then
 * takes an Install for an executable folder in it, gets the repository through find_repo or
 * require_repo, and passes both to the functions that name the places. A setting that is blank
 * after trimming gives the default place. PlanFolders carries the same facts for the setup steps:
 * with its tools folder set it stands for a release package, without it for a checkout.
 */
#include "main/layout.hpp"

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "setup/tool_probe.hpp"
#include "support/fake_env.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

using testing::fake_env;
using testing::make_checkout;
using testing::make_release_package;
using testing::nested;
using testing::TempDir;
using testing::write_text;

// An empty setting asks for the search, and an Install without an executable folder gives the
// search nowhere to begin. The length is pinned next to the constant, so any edit of the message
// that changes its size has to be made here too.
TEST(Layout, RepoNotFoundMessage) {
  auto missing = require_repo("", Install{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kRepoNotFound);
  EXPECT_EQ(missing.error().size(), 125u);
}

// One marker is not enough, and neither is a folder at the second marker's name. That folder must
// be removed before make_checkout, because the same name then has to be a regular file for the
// last check to hold.
TEST(Layout, MarkerFilesMustBothBeRegularFiles) {
  TempDir dir;
  EXPECT_FALSE(is_repo_root(dir.path()));
  write_text(dir / "zq4/recomp/zq4do2/config.py", "");
  EXPECT_FALSE(is_repo_root(dir.path()));
  fs::create_directories(dir / "third_party/pylk-recomp/runtime/CMakeLists.txt");  // a folder
  EXPECT_FALSE(is_repo_root(dir.path()));
  fs::remove(dir / "third_party/pylk-recomp/runtime/CMakeLists.txt");
  make_checkout(dir.path());
  EXPECT_TRUE(is_repo_root(dir.path()));
}

// Eight folders are tested in all: the executable's own and seven above it. From seven levels down
// the checkout is the seventh ancestor and is found; from eight levels down it is the eighth and
// is missed.
TEST(Layout, SearchTestsTheExecutablesFolderAndSevenAncestors) {
  TempDir dir;
  make_checkout(dir.path());
  auto seven_below = Install::at(nested(dir.path(), 7));
  auto found = find_repo("", seven_below);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir.path());
  EXPECT_FALSE(find_repo("", Install::at(nested(dir.path(), 8))));
  EXPECT_EQ(*find_repo("", Install::at(dir.path())), dir.path());
  // Without the executable's path there is nothing to search from.
  EXPECT_FALSE(find_repo("", Install{}));
}

TEST(Layout, ConfiguredRepositoryHasNoFallbackToTheSearch) {
  TempDir dir;
  make_checkout(dir / "checkout");
  make_checkout(dir / "other");
  fs::create_directories(dir / "plain");
  // The executable lies inside a valid checkout, so the search would succeed from here. The error
  // for the plain folder therefore shows that a configured folder without the markers ends the
  // lookup.
  Install inside = Install::at(nested(dir / "checkout", 2));

  auto plain = require_repo((dir / "plain").string(), inside);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), kRepoNotFound);
  // Trimmed, then taken as it is.
  auto other = require_repo("  " + (dir / "other").string() + "\t", inside);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, dir / "other");
  // White space alone means the default: the search.
  EXPECT_EQ(*require_repo(" \t ", inside), dir / "checkout");
}

TEST(Layout, ReleasePackageIsItsOwnRepository) {
  TempDir dir;
  fs::path exe = dir / "launcher";
  make_release_package(exe);
  Install install = Install::at(exe);
  ASSERT_TRUE(install.release());
  EXPECT_EQ(*install.tools, exe / "tools");
  // The configured repository is ignored.
  make_checkout(dir / "checkout");
  // The configured folder is a valid checkout, so it loses to the package by rule and not for want
  // of markers.
  EXPECT_EQ(*require_repo((dir / "checkout").string(), install), exe);
  EXPECT_EQ(*require_repo("", install), exe);
}

TEST(Layout, ReleasePackageWithoutItsPythonIsACheckout) {
  TempDir dir;
  make_checkout(dir.path());
  fs::path exe = dir / "build" / "bin";
  make_release_package(exe);
  // The package lies two levels below a checkout root and still wins while its python.exe is
  // there. Once that file is gone, a newly taken Install is no release, and the search climbs from
  // build/bin to the checkout.
  EXPECT_EQ(*find_repo("", Install::at(exe)), exe);
  fs::remove(exe / "tools/python/python.exe");
  Install now = Install::at(exe);
  EXPECT_FALSE(now.release());
  EXPECT_EQ(*find_repo("", now), dir.path());
}

// The chosen folders here are never created: the places are worked out from the settings alone. An
// unpack folder of its own wins over the play folder and gets a tavo-nup subfolder, where the
// default is nup_dump in the play folder.
TEST(Layout, PlacesOfTheReleasePackage) {
  TempDir dir;
  fs::path exe = dir / "pkg";
  make_release_package(exe);
  Install install = Install::at(exe);
  fs::path repo = *require_repo("", install);

  Config config;
  EXPECT_EQ(play_folder("", repo, install), exe);
  EXPECT_EQ(save_folder("", repo, install), exe / "save");
  EXPECT_EQ(unpack_folder(config, repo, install), exe / "nup_dump");
  EXPECT_EQ(game_executable(exe, repo, install), exe / "tavo.exe");
  EXPECT_EQ(locales_dir(install), exe / "locales");

  // A chosen play folder carries the saves and the unpacked packages with it.
  config.game_dir = " " + (dir / "games").string() + " ";
  EXPECT_EQ(play_folder(config.game_dir, repo, install), dir / "games");
  EXPECT_EQ(save_folder(config.game_dir, repo, install), dir / "games" / "save");
  EXPECT_EQ(unpack_folder(config, repo, install), dir / "games" / "nup_dump");
  config.unpack_dir = "  " + (dir / "big disk").string() + "  ";
  EXPECT_EQ(unpack_folder(config, repo, install), dir / "big disk" / "tavo-nup");

  // With tools set, the exefs dump, the game executable and the setup log all follow the play
  // folder, not the repository.
  PlanFolders plan{repo, dir / "games", install.tools};
  EXPECT_EQ(exefs_folder(plan), dir / "games" / "exefs");
  EXPECT_EQ(game_exe_path(plan), dir / "games" / "tavo.exe");
  EXPECT_EQ(setup_log_path(plan), dir / "games" / "setup.log");
  EXPECT_EQ(play_path(plan, {"work", "logs"}), dir / "games" / "work" / "logs");
}

// In a checkout the chosen play folder moves the play files and the saves, while the unpacked
// packages and the built executable stay in the repository. That is why game_executable is given
// dir/games and still answers a path below repo.
TEST(Layout, PlacesOfTheCheckoutBesideTheChosenPlayFolder) {
  TempDir dir;
  fs::path repo = dir / "repo";
  make_checkout(repo);
  Install install = Install::at(nested(repo, 3));

  Config config;
  EXPECT_EQ(play_folder("", repo, install), repo / "work" / "play");
  config.game_dir = (dir / "games").string();
  EXPECT_EQ(play_folder(config.game_dir, repo, install), dir / "games");
  // The saves are where the game keeps them: in the play folder, as in a release package.
  EXPECT_EQ(save_folder("", repo, install), repo / "work" / "play" / "save");
  EXPECT_EQ(save_folder(config.game_dir, repo, install), dir / "games" / "save");
  EXPECT_EQ(unpack_folder(config, repo, install), repo / "game" / "nup_dump");
  EXPECT_EQ(game_executable(dir / "games", repo, install), repo / "tavo/build/200/boot-mirel/tavo.exe");
  config.unpack_dir = " " + (dir / "u").string() + " ";
  EXPECT_EQ(unpack_folder(config, repo, install), dir / "u" / "tavo-nup");
  // The language packs sit beside the executable in both modes.
  EXPECT_EQ(locales_dir(install), *install.exe_folder / "locales");

  // No tools folder means a checkout: the same three places now lie in the repository although the
  // play folder is elsewhere.
  PlanFolders plan{repo, dir / "games", std::nullopt};
  EXPECT_EQ(exefs_folder(plan), repo / "game" / "dump" / "exefs");
  EXPECT_EQ(game_exe_path(plan), repo / "tavo/build/200/boot-mirel/tavo.exe");
  EXPECT_EQ(setup_log_path(plan), repo / "work" / "setup.log");
  // A part that is itself absolute replaces what came before.
  EXPECT_EQ(play_path(plan, {"a", (dir / "elsewhere").string(), "b"}), dir / "elsewhere" / "b");
}

// Both sites share one launcher.json. The first checks run before it exists and get the defaults;
// after that, what is stored through one site is read through the other, so the order of the steps
// matters.
TEST(Layout, GameExeFolderReadsTheSettingsFile) {
  TempDir dir;
  fs::path repo = dir / "repo";
  make_checkout(repo);
  Site checkout = Site::at(Install::at(repo), dir / "settings" / "launcher.json");
  EXPECT_EQ(*game_exe_folder(checkout), repo / "tavo/build/200/boot-mirel");

  fs::path pkg = dir / "pkg";
  make_release_package(pkg);
  Site package = Site::at(Install::at(pkg), dir / "settings" / "launcher.json");
  EXPECT_EQ(*game_exe_folder(package), pkg);
  Config config;
  config.game_dir = (dir / "games").string();
  ASSERT_TRUE(package.store_config(config));
  EXPECT_EQ(*game_exe_folder(package), dir / "games");

  // The checkout obeys the configured repository, and a folder that does not exist gives the error
  // even though the executable itself sits in a valid checkout.
  config.repo_dir = (dir / "nothing").string();
  ASSERT_TRUE(checkout.store_config(config));
  auto missing = game_exe_folder(checkout);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kRepoNotFound);
}

// Nothing is written below dir/tools, yet its path is the answer, and ZQ4_PYTHON has no say.
TEST(Layout, PythonOfTheReleasePackageIsNeverTested) {
  TempDir dir;
  setup::ToolProbe probe({fake_env({{"ZQ4_PYTHON", "/elsewhere/python"}})});
  PlanFolders plan{dir.path(), dir.path(), dir / "tools"};
  EXPECT_EQ(python_exe(plan, probe), dir / "tools" / "python" / "python.exe");
}

// Each step takes away the source that won before it: first the variable, then the virtual
// environment, then PATH. The Python written to bin stays there throughout, so the first two
// answers win against a program that exists.
TEST(Layout, PythonOfTheCheckoutInItsOrder) {
  TempDir dir;
  fs::path repo = dir / "repo";
  PlanFolders plan{repo, repo / "work" / "play", std::nullopt};
  const std::string on_path = platform::program_file_name("python.exe");

  // ZQ4_PYTHON wins even when it names nothing.
  setup::ToolProbe chosen({fake_env({{"ZQ4_PYTHON", (dir / "missing.exe").string()}, {"PATH", (dir / "bin").string()}})});
  write_text(dir / "bin" / on_path, "");
  EXPECT_EQ(python_exe(plan, chosen), dir / "missing.exe");

  // Then the repository's virtual environment, when it is there.
  setup::ToolProbe plain({fake_env({{"PATH", (dir / "bin").string()}})});
  fs::path venv = platform::venv_python(repo / "tools" / ".venv");
  write_text(venv, "");
  EXPECT_EQ(python_exe(plan, plain), venv);
  // The same probe is asked again after this removal and must answer differently, so the virtual
  // environment is looked for on each call.
  fs::remove(venv);

  // Then a Python on PATH.
  EXPECT_EQ(python_exe(plan, plain), dir / "bin" / on_path);

  // Else the bare name, for the system to look up: the one this platform installs Python as.
  setup::ToolProbe none({fake_env({})});
#ifdef _WIN32
  EXPECT_EQ(python_exe(plan, none), fs::path("python"));
#else
  EXPECT_EQ(python_exe(plan, none), fs::path("python3"));
#endif
}

// A folder setting is used only when it is an absolute path without control characters; a
// root is told on the normalised path, in each platform's own forms.
TEST(Layout, FolderSettingsThatCountAsUnsetAndRootsWrittenWithDots) {
#ifdef _WIN32
  const std::string absolute = "C:\\Games\\TAVO";
  // Each of these comes down to a root once its dots are resolved, as C:\Windows\.. does to C:\.
  // By the same rule C:\Games\..\TAVO is C:\TAVO and no root. In the relative list, C:games
  // depends on the drive's current folder and \games names no drive.
  const char* roots[] = {"C:\\", "C:\\.", "C:\\.\\.", "C:\\Windows\\..", "C:/Windows/../."};
  const char* not_roots[] = {"C:\\Games", "C:\\Games\\..\\TAVO", "\\\\server\\share\\games"};
  const char* relative[] = {"games", "C:games", "\\games", ".\\games"};
#else
  const std::string absolute = "/games/tavo";
  const char* roots[] = {"/", "/.", "/./.", "/tmp/..", "/tmp/../."};
  const char* not_roots[] = {"/games", "/games/../tavo", "//games"};
  const char* relative[] = {"games", "./games", "../games", "~/games"};
#endif
  EXPECT_EQ(configured_folder("  " + absolute + "\t"), fs::path(absolute));
  EXPECT_FALSE(configured_folder(" \n "));
  // The NUL is added as a counted string, since a literal would end at it and the check would see
  // a plain absolute path.
  EXPECT_FALSE(configured_folder(absolute + std::string(1, '\0') + "x"));
  EXPECT_FALSE(configured_folder(absolute + "\x1b"));
  for (const char* text : relative) EXPECT_FALSE(configured_folder(text)) << text;
  for (const char* root : roots) EXPECT_TRUE(is_root_folder(root)) << root;
  for (const char* folder : not_roots) EXPECT_FALSE(is_root_folder(folder)) << folder;

  TempDir dir;
  fs::path repo = dir / "repo";
  make_checkout(repo);
  Install install = Install::at(nested(repo, 1));
  // A root or a relative name as the play folder is no error: the default place is used as if
  // nothing had been set.
  for (const char* root : roots) EXPECT_EQ(play_folder(root, repo, install), repo / "work" / "play") << root;
  EXPECT_EQ(play_folder("games", repo, install), repo / "work" / "play");
  // dir/repo is a real checkout, but the name is not joined to the executable's folder to reach
  // it.
  EXPECT_FALSE(find_repo("repo", Install::at(dir.path()))) << "a relative repository is not searched around";
}

TEST(Layout, BuildJobs) {
  struct Case {
    uint32_t jobs;
    unsigned processors;
    uint32_t expected;
  };
  // Zero jobs means one fewer than the processors but at least one, so 16 gives 15 and 1 gives 1;
  // a processor count of zero gives 2. A number set by the user is taken as it is, even 64 jobs on
  // 4 processors.
  const Case cases[] = {{0, 16, 15}, {0, 2, 1}, {0, 1, 1}, {0, 0, 2}, {7, 16, 7}, {64, 4, 64}};
  for (const auto& c : cases) EXPECT_EQ(build_jobs(c.jobs, c.processors), c.expected) << c.jobs << " " << c.processors;
  EXPECT_GE(build_jobs(0), 1u);
}

}  // namespace
}  // namespace tavo
