/*
 * Checks the save commands on real folders: what the overview lists, and what backup, restore,
 * delete and open do to the disk and answer. Most tests lay out a save tree and backups by hand,
 * send a command through call() or ok(), and compare whole trees taken with tree_of before and
 * after, so a stray or lost file shows up. A folder outside the save tree is the target of the
 * planted links and must keep its content. Some tests call the functions behind the commands
 * directly, to set the time or to race threads. The last test uses the program's own command table
 * instead of the fixture's.
 */
#include "play/saves.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "main/dispatcher.hpp"
#include "main/startup.hpp"
#include "play/play_state.hpp"
#include "play/save_backups.hpp"
#include "platform/platform.hpp"
#include "play/save_files.hpp"
#include "setup/setup_state.hpp"
#include "support/error_texts.hpp"
#include "support/fake_shell.hpp"
#include "support/file_times.hpp"
#include "support/layouts.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::make_checkout;
using testing::make_release_package;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

using Tree = std::map<std::string, std::string>;

// Every entry below `root`, links not followed: a file by its content, a link by its target,
// an empty folder as "<dir>".
Tree tree_of(const fs::path& root) {
  Tree tree;
  std::error_code ec;
  // The error_code forms make a missing root an empty tree instead of an exception. The iterator
  // does not descend into linked folders by default, so a link stays one entry.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Generic form, so the keys have forward slashes on every system and can be compared with
    // literals.
    const std::string rel = it->path().lexically_relative(root).generic_string();
    // Links are tested first because is_regular_file and is_directory look through a link at its
    // target.
    if (it->is_symlink())
      tree[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      tree[rel] = read_text(it->path());
    else if (it->is_directory() && fs::is_empty(it->path()))
      tree[rel] = "<dir>";
  }
  return tree;
}

Tree without(Tree tree, std::initializer_list<const char*> gone) {
  // Erasing a key that is not there does nothing, so a test may name links that this system could
  // not make. One key is enough for a linked folder, as tree_of records nothing below it.
  for (const char* rel : gone) tree.erase(rel);
  return tree;
}

// `levels` folders below `folder`: folder/f1/.../f<levels>.
fs::path deep(const fs::path& folder, int levels) {
  // Counted from `folder`, not from the save folder: deep(user(), 6) is account, user1 and f1 to
  // f6, which is eight folders below save.
  fs::path at = folder;
  for (int i = 1; i <= levels; ++i) at /= "f" + std::to_string(i);
  return at;
}

// A launcher laid out as a release package: play folder = its own folder, saves in save/,
// backups in save-backups/. Outside holds what links inside the save tree point to.
struct Saves : ::testing::Test {
  // Declared before the paths, which are initialised from it.
  TempDir dir;
  testing::FakeShell shell;
  App app;
  CommandTable table;
  fs::path exe = dir / "TAVO";
  fs::path outside = dir / "outside";
  // The paths the open commands hand to the opener, in the order of the calls.
  std::vector<fs::path> opened;

  Saves() {
    make_release_package(exe);
    register_managed_states(app);
    app.attach_shell(&shell);
    register_save_commands(
        table, [this] { return site(); },
        [this](const fs::path& path) -> Status {
          // Records the path and reports success, so no file manager is started by a test.
          opened.push_back(path);
          return {};
        });
    write_text(outside / "outside.sav", "not mine");
  }

  Site site() const { return Site::at(Install::at(exe), dir / "settings" / "launcher.json"); }
  fs::path save() const { return exe / "save"; }
  fs::path backups() const { return exe / "save-backups"; }
  fs::path user() const { return save() / "account" / "user1"; }

  std::pair<bool, std::string> call(const std::string& name, const Json& args = Json::object()) {
    // Waits until the reply arrives, on whatever thread that is; the lambda's reference to
    // `answer` stays valid because the function does not return earlier.
    std::promise<std::pair<bool, std::string>> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(dispatch_command(app, table, name, CallArgs::parse(compact(args)),
                                 shell::Reply{[&](bool ok, std::string body) {
                                   answer.set_value({ok, std::move(body)});
                                 }}));
    return future.get();
  }
  std::string ok(const std::string& name, const Json& args = Json::object()) {
    auto [success, body] = call(name, args);
    // EXPECT, since a fatal assertion needs a function that returns void. The body comes back even
    // after a failure. It is still JSON text: null, or an id with its quotes.
    EXPECT_TRUE(success) << name << ": " << body;
    return body;
  }

  void set_states(const std::string& game, const std::string& setup) {
    auto play = app.state<PlayState>();
    {
      // Each state has its own mutex. The braces release this one before the other is taken, and
      // the second is released on return, so no lock is held when a test sends its next command.
      std::lock_guard lock(play->mutex);
      play->status.state = game;
    }
    auto build = app.state<setup::Shared>();
    std::lock_guard lock(build->status_mutex);
    build->status.state = setup;
  }

  // A save folder with everything the filters meet: a save and its metadata file, a file
  // eight folders deep, a work folder, a top-level file and two links leading outside (where this
  // system can make links).
  void write_save_tree() {
    write_text(user() / "slot1.sav", "one");
    write_text(user() / "slot1.sav.meta", "meta");
    write_text(deep(user(), 6) / "eight.sav", "deep");
    write_text(user() / "tmp.work.1" / "partial.sav", "half");
    write_text(save() / "options.dat", "opts");
    // The result is ignored: where no link can be made, the trees simply lack the entry and
    // without() has nothing to erase.
    testing::make_symlink(outside, user() / "linked-folder");
    testing::make_symlink(outside / "outside.sav", user() / "linked.sav");
  }
  // What a backup of that tree holds: no links, no work files.
  Tree backed_up_tree() const {
    // Worked out from the save folder as it is now, so a restore test must take it before it calls
    // restore. partial.sav is all that tmp.work.1 holds, so with its key the work folder is gone
    // from the tree as well.
    return without(tree_of(save()), {"account/user1/linked-folder", "account/user1/linked.sav",
                                     "account/user1/tmp.work.1/partial.sav"});
  }

  // A backup written by hand.
  fs::path write_backup(const std::string& id, const Tree& files) {
    for (const auto& [rel, text] : files) write_text(backups() / id / rel, text);
    // Needed for an empty `files`: the loop then writes nothing, and the backup folder would not
    // exist.
    fs::create_directories(backups() / id);
    return backups() / id;
  }

  std::vector<std::string> backup_ids() const {
    std::vector<std::string> ids;
    // Keeps the order of the listing, so a test can take the first id as the newest backup.
    for (const auto& b : list_save_backups(backups())) ids.push_back(b.id);
    return ids;
  }
};

// The quotes belong to the pattern, because it is matched against the raw JSON answer. The
// optional number at the end is for names already taken in the same second.
const std::regex kBackupId(R"("\d{8}-\d{6}(-\d+)?")");
const std::regex kBeforeRestoreId(R"("\d{8}-\d{6}-before-restore(-\d+)?")");

// --- the overview ------------------------------------------------------------------------

TEST_F(Saves, OverviewListsFilteredFilesAndValidBackupsNewestFirst) {
  write_save_tree();
  write_text(deep(user(), 4) / "six.sav", "six");  // six folders below the save folder
  // A fixed time makes the listing comparable as one string.
  const std::chrono::sys_seconds stamp{std::chrono::seconds{1700000000}};
  for (const auto& rel : {"account/user1/slot1.sav", "options.dat", "account/user1/f1/f2/f3/f4/six.sav"})
    ASSERT_TRUE(testing::set_write_time(save() / rel, stamp));

  // Only a.sav counts for the backup's totals: 1 file and 5 bytes, not 2 files and 7 bytes.
  write_backup("20240101-000000", {{"a.sav", "12345"}, {"a.sav.meta", "xx"}});
  write_backup("20240101-000000-before-restore", {{"b.sav", "1"}});
  write_backup("20250101-120000", {});
  write_backup("not a backup", {{"c.sav", "1"}});
  // The file here and the link below carry later dates than the real backups, so either would head
  // the list if it were accepted.
  write_text(backups() / "20300101-000000", "a file, not a folder");
  testing::make_symlink(backups() / "20250101-120000", backups() / "20990101-000000");  // where it can be made
  // Set after the files are written, because adding entries to a folder changes its time. The
  // stamp lies before 20240101, which shows that "created" comes from the folder's time and not
  // from its name.
  ASSERT_TRUE(testing::set_write_time(backups() / "20240101-000000", stamp));

  auto overview = saves_overview(site());
  ASSERT_TRUE(overview) << overview.error();
  // The three files share one time and appear in the order of their paths. Missing are the
  // metadata file, the work file, both links and eight.sav, which is too deep; six.sav, six
  // folders down, is still listed.
  EXPECT_EQ(compact((*overview)["files"]),
            R"([{"rel":"account/user1/f1/f2/f3/f4/six.sav","name":"six.sav","size":3,"modified":1700000000},)"
            R"({"rel":"account/user1/slot1.sav","name":"slot1.sav","size":3,"modified":1700000000},)"
            R"({"rel":"options.dat","name":"options.dat","size":4,"modified":1700000000}])");
  std::string keys;
  // The order of the keys is part of what is checked; the loop leaves a space after the last one.
  for (const auto& [key, _] : overview->items()) keys += key + " ";
  EXPECT_EQ(keys, "save_dir backup_dir files backups ");
  EXPECT_EQ((*overview)["save_dir"], platform::display_path(save()));
  EXPECT_EQ((*overview)["backup_dir"], platform::display_path(backups()));
  const Json& listed = (*overview)["backups"];
  ASSERT_EQ(listed.size(), 3u) << listed.dump();
  EXPECT_EQ(listed[0]["id"], "20250101-120000");
  // Both 2024 backups carry the same second. In descending order of names the longer one, which
  // begins with the shorter, comes first.
  EXPECT_EQ(listed[1]["id"], "20240101-000000-before-restore");
  EXPECT_EQ(compact(listed[2]), R"({"id":"20240101-000000","created":1700000000,"files":1,"size":5})");
}

TEST_F(Saves, OverviewOfMissingFoldersIsEmptyAndCreatesNothing) {
  EXPECT_EQ(ok("saves_overview"), compact(Json{{"save_dir", platform::display_path(save())},
                                                {"backup_dir", platform::display_path(backups())},
                                                {"files", Json::array()},
                                                {"backups", Json::array()}}));
  // Looking must not create the folders; only the open commands and a backup do.
  EXPECT_FALSE(fs::exists(save()));
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(Saves, CheckoutKeepsSavesAndBackupsInThePlayFolder) {
  const fs::path repo = dir / "checkout";
  make_checkout(repo);
  // The launcher now lies inside the checkout, and the callback picks this up at the next command.
  exe = repo / "launcher" / "build";
  fs::create_directories(exe);
  Config config;
  config.repo_dir = repo.string();
  ASSERT_TRUE(site().store_config(config));
  auto overview = saves_overview(site());
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_EQ((*overview)["save_dir"], platform::display_path(repo / "work" / "play" / "save"));
  EXPECT_EQ((*overview)["backup_dir"], platform::display_path(repo / "work" / "play" / "save-backups"));

  // A chosen game folder goes before the checkout's work/play, for the saves and for the backups.
  config.game_dir = (dir / "games").string();
  ASSERT_TRUE(site().store_config(config));
  overview = saves_overview(site());
  EXPECT_EQ((*overview)["save_dir"], platform::display_path(dir / "games" / "save"));
  EXPECT_EQ((*overview)["backup_dir"], platform::display_path(dir / "games" / "save-backups"));

  // game_dir is still set here, yet a checkout that cannot be found refuses these commands all the
  // same.
  config.repo_dir = (dir / "nowhere").string();
  ASSERT_TRUE(site().store_config(config));
  for (const char* name : {"saves_overview", "open_saves_dir", "open_backups_dir", "backup_saves"})
    EXPECT_EQ(call(name), std::make_pair(false, std::string(kRepoNotFound))) << name;
}

// --- backing up --------------------------------------------------------------------------

TEST_F(Saves, BackupCopiesEverythingButLinksAndWorkFiles) {
  write_save_tree();
  const Tree before = tree_of(save());
  const std::string answer = ok("backup_saves");
  // ASSERT, because the parsing below needs an answer of this form.
  ASSERT_TRUE(std::regex_match(answer, kBackupId)) << answer;
  const std::string id = Json::parse(answer);
  // The metadata file and the file too deep to be listed are copied as well.
  EXPECT_EQ(tree_of(backups() / id), backed_up_tree());
  EXPECT_EQ(tree_of(save()), before);
  // Neither link was followed: nothing was added to their target or changed in it.
  EXPECT_EQ(tree_of(outside), (Tree{{"outside.sav", "not mine"}}));
  EXPECT_EQ(backup_ids(), std::vector<std::string>{id});
}

TEST_F(Saves, NothingListedIsNothingToBackUp) {
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  // Whether there is anything to back up is decided by what the overview would list, although a
  // backup that is made also copies metadata and files this deep.
  const Case cases[] = {
      {"metadata only", [&] { write_text(user() / "slot1.sav.meta", "m"); }},
      {"work files only", [&] { write_text(user() / "x.work.y" / "slot1.sav", "w"); }},
      {"eight folders deep only", [&] { write_text(deep(user(), 6) / "eight.sav", "d"); }},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty save folder, so nothing is left over from the one before.
    fs::remove_all(save());
    fs::create_directories(save());
    c.write();
    EXPECT_EQ(call("backup_saves"), std::make_pair(false, std::string("There are no saves to back up yet.")))
        << c.what;
    // The refusal comes before the backups folder is made.
    EXPECT_FALSE(fs::exists(backups())) << c.what;
  }
}

TEST_F(Saves, LinksAloneAreNothingToBackUp) {
  fs::create_directories(save());
  TAVO_LINK_OR_SKIP(outside / "outside.sav", save() / "linked.sav");
  EXPECT_EQ(call("backup_saves"), std::make_pair(false, std::string("There are no saves to back up yet.")));
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(Saves, BackupsInOneSecondTakeTheNextFreeName) {
  write_text(user() / "slot1.sav", "one");
  // 07:08:09.250 on 5 March 2024 in UTC. The stamp drops the quarter second and has no shift to
  // local time.
  const auto now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{7} +
                   std::chrono::minutes{8} + std::chrono::seconds{9} + std::chrono::milliseconds{250};
  EXPECT_EQ(backup_stamp(now), "20240305-070809");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(*create_save_backup(save(), exe, "", now));
  // The first backup has the plain name and the count starts at 2; there is no "-1".
  EXPECT_EQ(ids, (std::vector<std::string>{"20240305-070809", "20240305-070809-2", "20240305-070809-3"}));
  // Anything at a name takes it, also a file.
  write_text(backups() / "20240305-070809-before-restore", "");
  // The label is part of the name, so names with it are counted apart from the three above.
  EXPECT_EQ(*create_save_backup(save(), exe, kBeforeRestore, now), "20240305-070809-before-restore-2");
  EXPECT_EQ(read_text(backups() / "20240305-070809-before-restore-2" / "account" / "user1" / "slot1.sav"), "one");
}

TEST_F(Saves, ALinkThatLeadsNowhereTakesANameToo) {
  write_text(user() / "slot1.sav", "one");
  const auto now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5};
  fs::create_directories(backups());
  // fs::exists follows links and says false for one that leads nowhere, so a check made with it
  // alone would take this name for free.
  TAVO_LINK_OR_SKIP(dir / "gone", backups() / "20240305-000000");
  EXPECT_EQ(*create_save_backup(save(), exe, "", now), "20240305-000000-2");
  // The backup was not created through the link either.
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(Saves, BackupsRacingForOneNameEachGetTheirOwn) {
  write_text(user() / "slot1.sav", "one");
  const auto now = std::chrono::system_clock::now();
  constexpr int kRacers = 8;
  // Sized before the threads start, so each writes only its own element and no lock is needed.
  std::vector<std::string> ids(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i)
    racers.emplace_back([&, i] {
      auto id = write_save_backup(save(), exe, "", now);
      // An error text lands in the slot of an id. It names no backup folder, so the tree
      // comparison below fails and prints it.
      ids[i] = id ? *id : id.error();
    });
  // The ids may be read only after all threads have ended.
  for (auto& t : racers) t.join();
  // As a set the ids keep their number only if no two racers got the same name.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), size_t{kRacers});
  for (const auto& id : ids) EXPECT_EQ(tree_of(backups() / id), tree_of(save())) << id;
}

TEST_F(Saves, BusyGuardRefusesBeforeAnythingIsTouched) {
  write_save_tree();
  write_backup("20240101-000000", {{"account/user1/slot1.sav", "old"}});
  const Tree saves_before = tree_of(save());
  const Tree backups_before = tree_of(backups());
  struct Case {
    const char* game;
    const char* setup;
    const char* refusal;
  };
  // With both running the game's refusal wins; the build's appears only when the game is not
  // running.
  const Case cases[] = {
      {"running", "running", "Close the game first."},
      {"running", "done", "Close the game first."},
      {"exited", "running", "Wait until the build has finished."},
      {"idle", "running", "Wait until the build has finished."},
  };
  for (const auto& c : cases) {
    set_states(c.game, c.setup);
    const std::string refusal = c.refusal;
    EXPECT_EQ(call("backup_saves"), std::make_pair(false, refusal));
    EXPECT_EQ(call("restore_saves", {{"id", "20240101-000000"}}), std::make_pair(false, refusal));
    EXPECT_EQ(call("delete_save_backup", {{"id", "20240101-000000"}}), std::make_pair(false, refusal));
    // The guard comes before the id is even looked at.
    EXPECT_EQ(call("restore_saves", {{"id", "no such id!"}}), std::make_pair(false, refusal));
    // Looking and opening go on.
    EXPECT_TRUE(call("saves_overview").first);
    EXPECT_TRUE(call("open_backups_dir").first);
  }
  // Compared after all cases, so one refused command that wrote or removed something would show
  // here.
  EXPECT_EQ(tree_of(save()), saves_before);
  EXPECT_EQ(tree_of(backups()), backups_before);

  // Two game states with four setup states each give eight backups. Many may fall into one second
  // and get numbered names.
  for (const char* done : {"exited", "idle"}) {
    for (const char* setup : {"", "done", "cancelled", "error"}) {
      set_states(done, setup);
      EXPECT_TRUE(call("backup_saves").first) << done << " " << setup;
    }
  }
}

#ifndef _WIN32
// A file whose path fits the system's limit in the save folder but not inside a backup, so
// copying it fails part way through.
fs::path write_file_too_long_for_a_backup(const fs::path& save) {
  // PATH_MAX is 4096; a backup in the making ("save-backups/<id>.incomplete" for "save") is 35
  // bytes longer, so the file's folder fits there and the file does not.
  const size_t total = 4065;
  // Folders of 201 bytes, slash included, are added while the path stays below 4045. At least 3844
  // bytes are then in place, so the last folder name needs at most 210 characters, within the
  // usual limit of 255 for one name.
  fs::path at = save / "account" / "user1";
  while (at.native().size() + 201 < total - 20) at /= std::string(200, 'x');
  // Brings the folder to exactly 4055 bytes: 1 is for the slash before this name and 10 for
  // "/slot9.sav", which makes 4065. Inside a backup 35 more give 4090 for the folder, which fits,
  // and 4100 for the file, which does not.
  at /= std::string(total - at.native().size() - 1 - 10, 'y');
  write_text(at / "slot9.sav", "far");
  EXPECT_TRUE(fs::exists(at / "slot9.sav"));
  return at / "slot9.sav";
}

TEST_F(Saves, FailedBackupLeavesNoHalfBackupAndTheSavesAsTheyWere) {
  write_save_tree();
  const fs::path far = write_file_too_long_for_a_backup(save());
  const Tree before = tree_of(save());
  // The error names the file in the save folder, not the copy that could not be made.
  EXPECT_EQ(call("backup_saves"),
            std::make_pair(false, "cannot copy " + far.string() + ": File name too long (os error 36)"));
  EXPECT_EQ(tree_of(save()), before);
  // The backups folder itself remains, but the unfinished backup in it is gone. is_empty throws
  // for a missing path, so this also shows that the folder exists.
  EXPECT_TRUE(fs::is_empty(backups()));
}
#endif

// --- restoring ---------------------------------------------------------------------------

TEST_F(Saves, RestoreKeepsWhatItReplacesWhenThereIsAnything) {
  const Tree backup = {{"account/user1/slot1.sav", "restored"},
                       {"account/user1/slot1.sav.meta", "restored meta"},
                       {"options.dat", "restored opts"}};
  struct Case {
    const char* what;
    std::function<void()> write;
    bool kept;  // an automatic backup is made
  };
  // What has to be kept is judged more widely than for backup_saves: metadata alone or a file
  // eight folders deep is refused there as nothing to back up, but is kept here, as the restore
  // would clear it. Work files and empty folders are not worth a backup.
  const Case cases[] = {
      {"no save folder", [] {}, false},
      {"an empty account folder", [&] { fs::create_directories(user()); }, false},
      {"work files only", [&] { write_text(user() / "x.work.y", "w"); }, false},
      {"metadata only", [&] { write_text(user() / "old.sav.meta", "m"); }, true},
      {"eight folders deep only", [&] { write_text(deep(user(), 6) / "eight.sav", "d"); }, true},
      {"a file beside the account folder only", [&] { write_text(save() / "options.dat", "mine"); }, true},
      {"saves", [&] { write_save_tree(); }, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(save());
    fs::remove_all(backups());
    write_backup("20240101-000000", backup);
    c.write();
    // Taken before the call, because the restore replaces the tree it is read from.
    const Tree before = backed_up_tree();
    const std::string answer = ok("restore_saves", {{"id", "20240101-000000"}});
    if (!c.kept) {
      EXPECT_EQ(answer, "null") << c.what;
      EXPECT_EQ(backup_ids(), std::vector<std::string>{"20240101-000000"}) << c.what;
    } else {
      ASSERT_TRUE(std::regex_match(answer, kBeforeRestoreId)) << c.what << ": " << answer;
      EXPECT_EQ(tree_of(backups() / std::string(Json::parse(answer))), before) << c.what;
    }
    const Tree after = tree_of(save());
    for (const auto& [rel, text] : backup) EXPECT_EQ(after.at(rel), text) << c.what << " " << rel;
    // Below account/ only files of the backup and links may remain, so eight.sav and the work
    // folder must be gone. rfind with position 0 tests for a prefix: paths outside account/ pass
    // whatever they are, since a restore does not clear them.
    for (const auto& [rel, _] : after)
      EXPECT_TRUE(backup.count(rel) || rel.rfind("account/", 0) != 0 || rel.find("linked") != std::string::npos)
          << c.what << ": " << rel << " was not cleared";
    // The restored backup is copied, not moved, and can be used again.
    EXPECT_EQ(tree_of(backups() / "20240101-000000"), backup) << c.what;
  }
}

TEST_F(Saves, RestoreLeavesLinksWhereTheyAreAndNeverFollowsThem) {
  TAVO_SKIP_WITHOUT_LINKS(dir.path());
  write_save_tree();
  write_backup("20240101-000000", {{"account/user1/slot1.sav", "restored"}});
  ASSERT_TRUE(std::regex_match(ok("restore_saves", {{"id", "20240101-000000"}}), kBeforeRestoreId));
  // options.dat is in the save tree but not in this backup. It lies outside the account folder and
  // stays, so it is left out of the comparison.
  EXPECT_EQ(without(tree_of(save()), {"options.dat"}),
            (Tree{{"account/user1/slot1.sav", "restored"},
                  {"account/user1/linked-folder", "-> " + outside.string()},
                  {"account/user1/linked.sav", "-> " + (outside / "outside.sav").string()}}));
  EXPECT_EQ(tree_of(outside), (Tree{{"outside.sav", "not mine"}}));
}

TEST_F(Saves, RestoreNeverWritesThroughALinkInTheSaveFolder) {
  TAVO_SKIP_WITHOUT_LINKS(dir.path());
  write_text(dir / "elsewhere.dat", "theirs");
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string error;
  };
  // No planted link forms a loop. On Linux error 40 is also what a call reports when it refuses a
  // link instead of following it.
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  // A refused file is reported with its path in the backup, a refused folder with its path in the
  // save folder.
  const Case cases[] = {
      {"a linked file", [&] { fs::create_symlink(dir / "elsewhere.dat", save() / "options.dat"); },
       "cannot copy " + (backups() / "20240101-000000" / "options.dat").string() + ": " + loop},
      {"a linked folder", [&] { fs::create_directory_symlink(outside, save() / "config"); },
       "cannot create " + (save() / "config").string() + ": " + loop},
      {"a linked account folder", [&] { fs::create_directory_symlink(outside, save() / "account"); },
       "cannot create " + (save() / "account").string() + ": " + loop},
  };
  for (const auto& c : cases) {
    fs::remove_all(save());
    fs::remove_all(backups());
    write_backup("20240101-000000", {{"account/user1/slot1.sav", "restored"},
                                     {"config/keys.dat", "restored"},
                                     {"options.dat", "restored"}});
    // Also creates the save folder, which must be there before plant() can put a link into it.
    write_text(save() / "top.sav", "mine");
    c.plant();
    EXPECT_EQ(call("restore_saves", {{"id", "20240101-000000"}}), std::make_pair(false, c.error)) << c.what;
    EXPECT_EQ(tree_of(outside), (Tree{{"outside.sav", "not mine"}})) << c.what;
    // Reading the target shows that no write went through the link, which the error text alone
    // would not prove.
    EXPECT_EQ(read_text(dir / "elsewhere.dat"), "theirs") << c.what;
  }
}

TEST_F(Saves, RestoreThatFailsWhileCopyingKeepsTheReplacedSavesInTheirBackup) {
  write_save_tree();
  // A folder where the backup holds a file of that name: that copy fails.
  fs::remove(save() / "options.dat");
  // write_text makes options.dat a folder, so a file cannot be copied over it.
  write_text(save() / "options.dat" / "inner.sav", "inner");
  write_backup("20240101-000000", {{"account/user1/slot1.sav", "restored"}, {"options.dat", "restored"}});
  const Tree before = backed_up_tree();
  auto [success, error] = call("restore_saves", {{"id", "20240101-000000"}});
  EXPECT_FALSE(success);
  EXPECT_EQ(error, "cannot copy " + (backups() / "20240101-000000" / "options.dat").string() + ": " +
                       testing::file_over_folder_error());
  auto ids = backup_ids();
  // The backup being restored and the automatic one made before anything was replaced.
  ASSERT_EQ(ids.size(), 2u);
  // The newest comes first, and the automatic backup carries today's date, so it is ids[0]. After
  // a restore that stops half-way it is the whole copy of the earlier saves.
  EXPECT_EQ(tree_of(backups() / ids[0]), before);
  EXPECT_EQ(read_text(save() / "options.dat" / "inner.sav"), "inner");
}

#ifndef _WIN32
// The order this guards: the current saves are backed up first, and only when that has succeeded
// is anything cleared or copied. Otherwise a failure here would cost saves that no backup holds.
TEST_F(Saves, RestoreWhoseBackupOfTheCurrentSavesFailsChangesNothing) {
  write_save_tree();
  write_file_too_long_for_a_backup(save());
  write_backup("20240101-000000", {{"account/user1/slot1.sav", "restored"}});
  const Tree before = tree_of(save());
  auto [success, error] = call("restore_saves", {{"id", "20240101-000000"}});
  EXPECT_FALSE(success);
  // Only the end of the text is compared, as the path before it is about four thousand characters
  // long.
  EXPECT_NE(error.find(": File name too long (os error 36)"), std::string::npos) << error;
  EXPECT_EQ(tree_of(save()), before);
  EXPECT_EQ(backup_ids(), std::vector<std::string>{"20240101-000000"});
}
#endif

TEST_F(Saves, RestoreAndDeleteRefuseNamesAndBackupsThatAreNotThere) {
  write_save_tree();
  // Holds only metadata and a work file, so it exists as a backup but has nothing that counts as a
  // save.
  write_backup("20240101-000000", {{"account/user1/slot1.sav.meta", "m"}, {"x.work.y/slot.sav", "w"}});
  write_backup("20230101-000000", {{"account/user1/slot1.sav", "real"}});
  testing::make_symlink(backups() / "20230101-000000", backups() / "20990101-000000");  // where it can be made
  // A file with a backup's name is no backup. It gets the same refusal as the link above and as a
  // name that is not there.
  write_text(backups() / "20980101-000000", "a file");
  const Tree saves_before = tree_of(save());
  const Tree backups_before = tree_of(backups());
  struct Case {
    std::string id;
    std::string restore;  // the restore's refusal
    std::string remove;   // the delete's refusal
  };
  const std::string not_a_name = "That is not a backup name.";
  // The first five fail on the form of the name: empty, a space, a path that leads out of the
  // folder, an underscore, and 65 characters where 64 is the limit. The others pass that check and
  // are refused for what is, or is not, at that name.
  const Case cases[] = {
      {"", not_a_name, not_a_name},
      {"2024 01", not_a_name, not_a_name},
      {"../save", not_a_name, not_a_name},
      {"20240101_000000", not_a_name, not_a_name},
      {std::string(65, 'a'), not_a_name, not_a_name},
      {"20240101-000001", "The backup 20240101-000001 does not exist.", "The backup 20240101-000001 does not exist."},
      {"20990101-000000", "The backup 20990101-000000 does not exist.", "The backup 20990101-000000 does not exist."},
      {"20980101-000000", "The backup 20980101-000000 does not exist.", "The backup 20980101-000000 does not exist."},
      {"20240101-000000", "The backup 20240101-000000 holds no save files.", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("restore_saves", {{"id", c.id}}), std::make_pair(false, c.restore)) << c.id;
    // An empty text leaves the delete out: that backup is there, and removing it would upset the
    // comparison after the loop.
    if (!c.remove.empty()) {
      EXPECT_EQ(call("delete_save_backup", {{"id", c.id}}), std::make_pair(false, c.remove)) << c.id;
    }
  }
  EXPECT_EQ(tree_of(save()), saves_before);
  EXPECT_EQ(tree_of(backups()), backups_before);
  // A name of 64 characters is a name.
  EXPECT_EQ(call("restore_saves", {{"id", std::string(64, 'a')}}),
            std::make_pair(false, "The backup " + std::string(64, 'a') + " does not exist."));
  EXPECT_EQ(call("restore_saves", Json::object()).second,
            "invalid args `id` for command `restore_saves`: command restore_saves missing required key id");
}

// --- deleting ----------------------------------------------------------------------------

TEST_F(Saves, DeleteRemovesTheBackupButNothingALinkInItLeadsTo) {
  write_backup("20240101-000000", {{"account/user1/slot1.sav", "old"}});
  write_backup("20250101-000000", {{"account/user1/slot1.sav", "newer"}});
  TAVO_LINK_OR_SKIP(outside, backups() / "20240101-000000" / "account" / "linked");
  EXPECT_EQ(ok("delete_save_backup", {{"id", "20240101-000000"}}), "null");
  // symlink_status looks at the entry itself, so a link left at that name would be noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(backups() / "20240101-000000")));
  EXPECT_EQ(tree_of(outside), (Tree{{"outside.sav", "not mine"}}));
  EXPECT_EQ(backup_ids(), std::vector<std::string>{"20250101-000000"});
}

// --- opening the folders -----------------------------------------------------------------

TEST_F(Saves, OpenCreatesAndOpensTheUsersFolderOrTheSaveFolder) {
  EXPECT_EQ(ok("open_saves_dir"), "null");
  EXPECT_EQ(ok("open_backups_dir"), "null");
  // Without a user folder the save folder itself is opened.
  EXPECT_EQ(opened, (std::vector<fs::path>{save(), backups()}));
  EXPECT_TRUE(fs::is_directory(save()));
  EXPECT_TRUE(fs::is_directory(backups()));

  // Work folders are passed over; a linked user folder is followed (a folder of its own where
  // this system makes no links).
  fs::create_directories(save() / "account" / "a.work.b");
  write_text(save() / "account" / "loose.sav", "");
  if (!testing::make_symlink(outside, save() / "account" / "user1")) fs::create_directories(save() / "account" / "user1");
  // Forgets the two paths from above, so that the comparison sees only the next call.
  opened.clear();
  ok("open_saves_dir");
  // The path is handed over as it stands in the save folder; a link is not replaced by its target.
  EXPECT_EQ(opened, std::vector<fs::path>{save() / "account" / "user1"});

  // A save folder that cannot be made: the system's text alone.
  fs::remove_all(save());
  write_text(save(), "a file");
  auto [success, error] = call("open_saves_dir");
  EXPECT_FALSE(success);
  EXPECT_EQ(error.find("cannot"), std::string::npos) << error;
  EXPECT_NE(error.find("(os error "), std::string::npos) << error;
}

// --- the real command table -------------------------------------------------------------

#ifndef _WIN32
TEST(SaveCommands, AreInTheCommandTableAndOnlyTheOpenCommandsAreTasks) {
  TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", (dir / "roaming").c_str(), 1);
  make_checkout(dir / "checkout");
  Config config;
  config.repo_dir = (dir / "checkout").string();
  // This overload takes no site: it writes to the user's settings place, which the variable set
  // above has moved into the temporary folder.
  ASSERT_TRUE(store_config(config));

  const CommandTable table = build_command_table();
  for (const char* name : {"saves_overview", "open_saves_dir", "open_backups_dir", "backup_saves", "restore_saves",
                           "delete_save_backup", "import_saves"}) {
    // ASSERT, as the pointer is dereferenced in the check that follows.
    ASSERT_NE(table.find(name), nullptr) << name;
    const bool opens = std::string_view(name).starts_with("open_");
    // The two open commands run as tasks, the other five as Runs::ui.
    EXPECT_EQ(table.find(name)->runs, opens ? Runs::task : Runs::ui) << name;
  }
  App app;
  register_managed_states(app);
  // No promise here: `answer` is read right after the dispatch, so the reply has to arrive before
  // dispatch_command returns.
  std::pair<bool, std::string> answer;
  dispatch_command(app, table, "saves_overview", CallArgs::parse("{}"),
                   shell::Reply{[&](bool ok, std::string body) { answer = {ok, std::move(body)}; }});
  EXPECT_TRUE(answer.first) << answer.second;
  EXPECT_EQ(Json::parse(answer.second)["save_dir"], (dir / "checkout" / "work" / "play" / "save").string());

  // A variable that was not set before is removed again, as an empty value is not the same as
  // none.
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}
#endif

}  // namespace
}  // namespace tavo
