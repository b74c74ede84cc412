/*
 * Sends the pick_folder, pick_nup and pick_file commands through the dispatcher to a fake shell
 * and checks both ends: the request that reached the dialog and the JSON text that came back. The
 * fake dialogs record each request and take their answers from a queue; with nothing queued the
 * user counts as having cancelled, and the command answers null. The commands run as tasks, so the
 * fixture waits for each reply before a test looks at the recorded requests.
 */
#include "main/pickers.hpp"

#include <gtest/gtest.h>

#include <future>

#include "main/dispatcher.hpp"
#include "main/system_helpers.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;
using testing::TempDir;
using testing::write_text;

// The shell is declared before the app, which is given a bare pointer to it, so that it is
// destroyed after the app.
struct Pickers : ::testing::Test {
  FakeShell shell;
  App app;
  CommandTable table;

  Pickers() {
    app.attach_shell(&shell);
    register_picker_commands(table);
  }
  // Members are destroyed in reverse order, the table first. Joining in the body comes before all
  // of that, while the table and the shell are still there for a task to use.
  ~Pickers() override { app.join_runtime(); }

  // Calls a command through the dispatcher and waits for its one answer.
  std::pair<bool, std::string> call(const std::string& name, const Json& args) {
    // A std::promise cannot be copied, so the reply holds a shared pointer to it, which also keeps
    // it alive on whichever thread the answer is given. A second answer would make set_value
    // throw.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatch_command(app, table, name, CallArgs::parse(compact(args)),
                                 shell::Reply{[promise](bool ok, std::string body) {
                                   promise->set_value({ok, std::move(body)});
                                 }}));
    // Waits without a time limit. Refused arguments also arrive here, as a false first value, and
    // not as a false result of dispatch_command.
    return answer.get();
  }
};

TEST_F(Pickers, RunAsTasks) {
  // The dialog blocks its caller until the user answers, so never on the UI thread.
  EXPECT_EQ(table.find("pick_folder")->runs, Runs::task);
  EXPECT_EQ(table.find("pick_nup")->runs, Runs::task);
  EXPECT_EQ(table.find("pick_file")->runs, Runs::task);
}

TEST_F(Pickers, FolderPickerTakesTheTitleAsGivenAndAnExistingStart) {
  TempDir dir;
  write_text(dir / "a-file", "");
  fs::create_directories(dir / "dumps");
  // Some systems do not let a test make links. Taking the error code keeps that from throwing, and
  // the link case is then left out.
  std::error_code no_links;
  fs::create_directory_symlink(dir / "dumps", dir / "link", no_links);

  struct Case {
    Json args;
    // The folder the dialog should open in; nullopt means that the given start was dropped and the
    // dialog was shown without one.
    std::optional<fs::path> start;
  };
  const Case cases[] = {
      {Json{{"title", ""}}, std::nullopt},
      {Json{{"title", "Game files"}, {"start", nullptr}}, std::nullopt},
      {Json{{"title", "t"}, {"start", ""}}, std::nullopt},
      {Json{{"title", "t"}, {"start", (dir / "missing").string()}}, std::nullopt},
      {Json{{"title", "t"}, {"start", (dir / "a-file").string()}}, std::nullopt},
      {Json{{"title", "t"}, {"start", (dir / "dumps").string()}}, dir / "dumps"},
      // Only a full path names a folder the user chose; a control character would cut the
      // path short where the dialog reads it.
      {Json{{"title", "t"}, {"start", "."}}, std::nullopt},
      {Json{{"title", "t"}, {"start", (dir / "dumps").string() + std::string("\0junk", 5)}},
       std::nullopt},
      {Json{{"title", "t"}, {"start", (dir / "dumps").string() + "\n"}}, std::nullopt},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A link to a folder counts as the folder (where the system lets a test make one).
  if (!no_links) all.push_back({Json{{"title", "t"}, {"start", (dir / "link").string()}}, dir / "link"});
  for (const auto& c : all) {
    auto [ok, body] = call("pick_folder", c.args);
    EXPECT_TRUE(ok) << body;
    EXPECT_EQ(body, "null");  // nothing queued: the user cancelled
    // The last request belongs to this case, because call has already waited for its answer.
    auto request = shell.fake_dialogs().requests().back();
    EXPECT_TRUE(request.folder);
    EXPECT_TRUE(request.filters.empty());
    EXPECT_EQ(request.title, c.args["title"].get<std::string>());
    EXPECT_EQ(request.start, c.start) << compact(c.args);
  }
  // The title is required; a start that is not text is refused.
  EXPECT_FALSE(call("pick_folder", Json::object()).first);
  EXPECT_FALSE(call("pick_folder", Json{{"title", "t"}, {"start", 5}}).first);
  // One request for each accepted case and none for the two refused calls, so bad arguments are
  // turned away before a dialog opens.
  EXPECT_EQ(shell.fake_dialogs().requests().size(), all.size());
}

TEST_F(Pickers, AnswersTheChosenPathAsItCame) {
  // Each queued answer serves one dialog, so it is set again before every call.
  shell.fake_dialogs().answer(fs::path("/dumps/game"));
  EXPECT_EQ(call("pick_folder", Json{{"title", "t"}}).second, R"("/dumps/game")");
  shell.fake_dialogs().answer(fs::path("/dumps/../x/./y"));  // not normalised
  EXPECT_EQ(call("pick_folder", Json{{"title", "t"}}).second, R"("/dumps/../x/./y")");
  shell.fake_dialogs().answer(fs::path());  // not a local path
  EXPECT_EQ(call("pick_folder", Json{{"title", "t"}}).second, "null");
}

TEST_F(Pickers, NupPickerOffersOneFilter) {
  TempDir dir;
  shell.fake_dialogs().answer(dir / "game.nup");
  auto [ok, body] = call("pick_nup", Json{{"start", dir.path().string()}});
  EXPECT_TRUE(ok);
  // The expected text is built with display_path and compact rather than written out, since the
  // temporary path differs on each run and may hold characters that JSON escapes.
  EXPECT_EQ(body, compact(Json(display_path(dir / "game.nup"))));
  auto request = shell.fake_dialogs().requests().back();
  EXPECT_FALSE(request.folder);
  EXPECT_EQ(request.title, "Choose your .nup package");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "NUP package");
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"nup"});
  EXPECT_EQ(request.start, dir.path());
  // The start is optional, unlike the title of the other two pickers. The queued answer was used
  // up above, so this dialog counts as cancelled.
  EXPECT_EQ(call("pick_nup", Json::object()).second, "null");
}

// A start that is a folder is used itself; otherwise its parent is, provided that it exists. So
// game/not-yet.log below the temporary folder opens in game, while missing/drav.log there opens
// nowhere in particular. Relative names give no folder at all.
TEST_F(Pickers, FilePickerOpensInTheFolderOfTheCurrentFile) {
  TempDir dir;
  fs::create_directories(dir / "game");
  write_text(dir / "game" / "controls.ini", "");
  struct Case {
    Json start;
    std::optional<fs::path> folder;
  };
  const Case cases[] = {
      {(dir / "game" / "controls.ini").string(), dir / "game"},
      {(dir / "game" / "not-yet.log").string(), dir / "game"},  // a file that does not exist yet
      {(dir / "game").string(), dir / "game"},
      {(dir / "missing" / "drav.log").string(), std::nullopt},
      {"drav.log", std::nullopt},  // no folder part
      {"game/controls.ini", std::nullopt},  // not a full path: not below the working folder
      {".", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto [ok, body] = call("pick_file", Json{{"title", "Choose: Log file"}, {"start", c.start}});
    EXPECT_TRUE(ok) << body;
    EXPECT_EQ(body, "null");
    auto request = shell.fake_dialogs().requests().back();
    EXPECT_FALSE(request.folder);
    EXPECT_TRUE(request.filters.empty());  // any kind of file
    EXPECT_EQ(request.title, "Choose: Log file");
    EXPECT_EQ(request.start, c.folder) << compact(c.start);
  }
  // Queued only after the loop, whose calls all rely on an empty queue to come back as null.
  shell.fake_dialogs().answer(dir / "game" / "controls.ini");
  EXPECT_EQ(call("pick_file", Json{{"title", "t"}}).second, compact(Json(display_path(dir / "game" / "controls.ini"))));
  // The start alone is not enough: without a title the command is refused.
  EXPECT_FALSE(call("pick_file", Json{{"start", "x"}}).first);
}

// pick_folder drops such a start and opens anyway; pick_file answers with an error instead. The
// three cases put the character after the path, inside a folder name and at the very end, and show
// that 0x7f counts as well as the codes below the space.
TEST_F(Pickers, FilePickerRefusesAStartWithAControlCharacter) {
  TempDir dir;
  const size_t asked = shell.fake_dialogs().requests().size();
  for (const std::string& start : {dir.path().string() + std::string("\0junk", 5),
                                   dir.path().string() + "\t/x.log", std::string("/etc\x7f")}) {
    auto [ok, body] = call("pick_file", Json{{"title", "t"}, {"start", start}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(body, "Choose a path without control characters.");
  }
  EXPECT_EQ(shell.fake_dialogs().requests().size(), asked);  // no dialog was shown
}

}  // namespace
}  // namespace tavo
