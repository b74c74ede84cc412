/*
 * Runs import_saves through the dispatcher against a launcher laid out in a temporary folder, then
 * checks both the sentence it answers and the files that end up below save/account. The fixture's
 * constructor builds the package, stores a config that names a dump folder and registers the save
 * commands; a test writes its source files, calls import() and compares names and contents on
 * disk. The registered callback builds the Site when it is called, from `exe` and the stored
 * settings, so a test may change either between two commands. The last test also runs
 * saves_overview and backup_saves, to show that all three commands agree on one save folder.
 */
#include "play/save_import.hpp"

#include <gtest/gtest.h>

#include <future>

#include "main/dispatcher.hpp"
#include "main/startup.hpp"
#include "play/play_state.hpp"
#include "play/saves.hpp"
#include "support/dump_writer.hpp"
#include "support/error_texts.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::nested;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A release package with usable game files; imports land in <play>/save/account.
struct SaveImport : ::testing::Test {
  // Declared first because `exe` and `source` are initialised from it, and members are built in
  // the order of their declaration.
  TempDir dir;
  testing::FakeShell shell;
  App app;
  CommandTable table;
  // Not const: the checkout test points it at another folder after the commands are registered,
  // and site() and account() follow it.
  fs::path exe = dir / "TAVO";
  fs::path source = dir / "old saves";

  SaveImport() {
    testing::make_release_package(exe);
    testing::write_supported_builds(exe);
    testing::write_dump_root(dir / "dump");
    Config config;
    config.dump_dir = (dir / "dump").string();
    // EXPECT, because GoogleTest's fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(site().store_config(config));
    register_managed_states(app);
    app.attach_shell(&shell);
    // The second callback stands in for opening a folder: it reports success and does nothing.
    register_save_commands(
        table, [this] { return site(); }, [](const fs::path&) -> Status { return {}; });
    fs::create_directories(source);
  }

  Site site() const { return Site::at(Install::at(exe), dir / "settings" / "launcher.json"); }
  fs::path account() const { return exe / "save" / "account"; }
  fs::path default_user() const { return account() / std::string(kDefaultSaveUser); }

  std::pair<bool, std::string> call(const Json& args) { return command("import_saves", args); }
  std::pair<bool, std::string> command(const std::string& name, const Json& args = Json::object()) {
    // The reply fills the promise and get() waits for it, so this works whether the command
    // answers on this thread or on another. The lambda holds `answer` by reference, which is valid
    // only because the function stays here until the reply has come. A command must reply exactly
    // once: without a reply get() waits on, and a second set_value would throw.
    std::promise<std::pair<bool, std::string>> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(dispatch_command(app, table, name, CallArgs::parse(compact(args)),
                                 shell::Reply{[&](bool ok, std::string body) {
                                   answer.set_value({ok, std::move(body)});
                                 }}));
    return future.get();
  }
  // The command's success sentence, or its error prefixed with "error: ".
  std::string import(const fs::path& from) {
    auto [ok, body] = call({{"path", from.string()}});
    // A success body is JSON, a quoted string, and has to be parsed; an error body is plain text
    // and is taken as it is.
    return ok ? std::string(Json::parse(body)) : "error: " + body;
  }
  // `n` files were copied out of `of` found. The sentence names the account folder, not the user
  // folder below it.
  std::string copied(int n, int of) const {
    return std::to_string(n) + " of " + std::to_string(of) + " save file(s) copied into " + platform::display_path(account()) +
           " (restart the game to see them)";
  }
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted; by character code "A.SAV"
    // comes before "b.sav".
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SaveImport, GathersSaveFilesDownToFourFoldersIntoTheDefaultUser) {
  // Only the first three count: the extension matches in any case, while "sav" has no extension
  // and "d.save" and "e.sav.bak" end in another one.
  for (const char* name : {"A.SAV", "b.sav", "c.Sav", "sav", "d.save", "e.sav.bak", "notes.txt"})
    write_text(source / name, name);
  write_text(nested(source, 4) / "four.sav", "4");
  write_text(nested(source, 5) / "five.sav", "5");
  // Three files at the top and four.sav make 4. five.sav lies one folder too deep and is missing
  // from the total too, so it is not reported as a failed copy.
  EXPECT_EQ(import(source), copied(4, 4));
  EXPECT_EQ(names_in(default_user()), (std::vector<std::string>{"A.SAV", "b.sav", "c.Sav", "four.sav"}));
  EXPECT_EQ(read_text(default_user() / "four.sav"), "4");
  EXPECT_EQ(names_in(account()), std::vector<std::string>{std::string(kDefaultSaveUser)});
}

TEST_F(SaveImport, FlattensAndReplacesFilesOfTheSameName) {
  write_text(source / "one" / "slot.sav", "first");
  write_text(source / "two" / "slot.sav", "second");
  write_text(default_user() / "slot.sav", "what was there");
  // Both files count as copied although they share one target and a single file remains.
  EXPECT_EQ(import(source), copied(2, 2));
  EXPECT_EQ(names_in(default_user()), std::vector<std::string>{"slot.sav"});
  const std::string now = read_text(default_user() / "slot.sav");
  // Which of the two is copied last depends on the order of the folder walk, so either text is
  // right; the old text is not.
  EXPECT_TRUE(now == "first" || now == "second") << now;
}

TEST_F(SaveImport, GoesToTheFirstUserFolderTheGameMade) {
  // A plain file in the account folder must not be taken for a user folder.
  write_text(account() / "loose-file", "");
  fs::create_directories(dir / "elsewhere");
  const fs::path user = account() / "0123456789abcdef0123456789abcdef";
  // The user folder may be a link; the game follows it too (a folder of its own where this
  // system makes no links).
  const bool linked = testing::make_symlink(dir / "elsewhere", user);
  if (!linked) fs::create_directories(user);
  write_text(source / "slot.sav", "mine");
  EXPECT_EQ(import(source), copied(1, 1));
  EXPECT_EQ(read_text((linked ? dir / "elsewhere" : user) / "slot.sav"), "mine");
  // The default user folder is made only when the account folder has no user folder yet.
  EXPECT_FALSE(fs::exists(default_user()));
}

TEST_F(SaveImport, SavesAlreadyInPlaceAreNotCopiedOntoThemselves) {
  write_text(default_user() / "slot1.sav", "one");
  write_text(default_user() / "slot2.sav", "two");
  // The save folder itself holds the target: every file found there is the file it would be
  // copied onto.
  EXPECT_EQ(import(exe / "save"), copied(2, 2));
  EXPECT_EQ(read_text(default_user() / "slot1.sav"), "one");
  EXPECT_EQ(read_text(default_user() / "slot2.sav"), "two");
  EXPECT_EQ(names_in(default_user()), (std::vector<std::string>{"slot1.sav", "slot2.sav"}));
}

TEST_F(SaveImport, FailedCopiesShowInTheCountAndAllFailedIsAFailure) {
  // A folder where a file would go fails that file alone; when every copy fails, the import does.
  write_text(source / "b.sav", "new b");
  fs::create_directories(default_user() / "b.sav");
  EXPECT_EQ(import(source), "error: none of the 1 save file(s) under " + source.string() +
                                " could be copied: cannot copy " + (source / "b.sav").string() + ": " +
                                testing::file_over_folder_error());
  // b.sav is still blocked by the folder, so this round finds two files and copies one. One
  // success is enough for the import to succeed.
  write_text(source / "a.sav", "new a");
  EXPECT_EQ(import(source), copied(1, 2));
  EXPECT_EQ(read_text(default_user() / "a.sav"), "new a");
  EXPECT_EQ(names_in(default_user()), (std::vector<std::string>{"a.sav", "b.sav"}));
}

TEST_F(SaveImport, ALinkWhereTheFileWouldGoIsNotWrittenThrough) {
  write_text(dir / "outside.sav", "not mine");
  write_text(source / "a.sav", "new a");
  // The folder must exist before a link can be put into it; it is then also the user folder the
  // import picks.
  fs::create_directories(default_user());
  TAVO_LINK_OR_SKIP(dir / "outside.sav", default_user() / "a.sav");
  EXPECT_EQ(import(source), "error: none of the 1 save file(s) under " + source.string() +
                                " could be copied: cannot copy " + (source / "a.sav").string() + ": " +
                                testing::link_refused_error());
  EXPECT_EQ(read_text(dir / "outside.sav"), "not mine");
}

TEST_F(SaveImport, RefusesWhatIsNotAFolderOfSaves) {
  write_text(source / "notes.txt", "");
  write_text(dir / "file.sav", "");
  EXPECT_EQ(import(source), "error: no .sav files under " + source.string());
  EXPECT_EQ(import(dir / "missing"), "error: " + (dir / "missing").string() + " is not a folder");
  EXPECT_EQ(import(dir / "file.sav"), "error: " + (dir / "file.sav").string() + " is not a folder");
  // The path is trimmed first, and the messages name it trimmed.
  EXPECT_EQ(call({{"path", "  " + (dir / "missing").string() + "\t"}}),
            std::make_pair(false, (dir / "missing").string() + " is not a folder"));
  // Without the key the refusal comes from reading the arguments, and its text names the argument
  // and the command.
  EXPECT_EQ(call(Json::object()),
            std::make_pair(false, std::string("invalid args `path` for command `import_saves`: command "
                                              "import_saves missing required key path")));
  EXPECT_FALSE(fs::exists(exe / "save" / "account" / std::string(kDefaultSaveUser) / "file.sav"));
}

TEST_F(SaveImport, NeedsUsableGameFilesButNotAnIdleGame) {
  write_text(source / "slot.sav", "mine");
  {
    // The braces release the mutex before the command runs.
    auto play = app.state<PlayState>();
    std::lock_guard lock(play->mutex);
    play->status.state = "running";
  }
  EXPECT_EQ(import(source), copied(1, 1));

  // An empty config names no dump folder, so there are no usable game files.
  ASSERT_TRUE(site().store_config(Config{}));
  EXPECT_EQ(import(source), "error: Choose your game files first.");
  // The game files are checked before the path: a missing folder gets the same answer.
  EXPECT_EQ(import(dir / "missing"), "error: Choose your game files first.");
}

// What import fills is what the saves page lists and backs up, with and without a chosen play
// folder.
TEST_F(SaveImport, CheckoutImportsWhereTheSavesPageLooks) {
  const fs::path repo = dir / "checkout";
  testing::make_checkout(repo);
  testing::write_supported_builds(repo);
  exe = repo / "launcher" / "build";
  fs::create_directories(exe);
  write_text(source / "slot.sav", "mine");
  // The first round uses the checkout's own work/play, the second a folder chosen through
  // game_dir.
  for (const fs::path& play : {repo / "work" / "play", dir / "games"}) {
    SCOPED_TRACE(play.string());
    Config config;
    config.repo_dir = repo.string();
    config.dump_dir = (dir / "dump").string();
    if (play != repo / "work" / "play") config.game_dir = play.string();
    ASSERT_TRUE(site().store_config(config));
    EXPECT_EQ(import(source), "1 of 1 save file(s) copied into " + platform::display_path(play / "save" / "account") +
                                  " (restart the game to see them)");
    EXPECT_EQ(read_text(play / "save" / "account" / std::string(kDefaultSaveUser) / "slot.sav"), "mine");

    auto [listed, overview] = command("saves_overview");
    ASSERT_TRUE(listed) << overview;
    const Json seen = Json::parse(overview);
    EXPECT_EQ(seen["save_dir"], platform::display_path(play / "save"));
    // ASSERT stops here when the list is empty, before element 0 is read.
    ASSERT_EQ(seen["files"].size(), 1u);
    EXPECT_EQ(seen["files"][0]["rel"], "account/" + std::string(kDefaultSaveUser) + "/slot.sav");

    auto [backed_up, id] = command("backup_saves");
    ASSERT_TRUE(backed_up) << id;
    // The id arrives as a JSON string. The backup folder stands for the save folder itself, so
    // "account" comes directly below the id.
    EXPECT_EQ(read_text(play / "save-backups" / std::string(Json::parse(id)) / "account" / std::string(kDefaultSaveUser) /
                        "slot.sav"),
              "mine");
  }
  EXPECT_FALSE(fs::exists(repo / "work" / "save-tavo"));
}

}  // namespace
}  // namespace tavo
