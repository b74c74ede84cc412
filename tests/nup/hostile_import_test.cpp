// import_nup against hostile settings, paths and packages, and against a second import at the
// same moment, in this process or in another one.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "nup/nup_commands.hpp"
#include "nup/nup_writer.hpp"
#include "platform/children.hpp"
#include "support/command_fixture.hpp"
#include "support/dump_writer.hpp"

namespace tavo::nup {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using tavo::testing::Answer;
using tavo::testing::read_text;
using tavo::testing::write_text;

// Holds the first nup-progress event until it is let go, so an import can be caught half-way.
class GatedShell : public tavo::testing::FakeShell {
 public:
  void emit(const std::string& event, const Json& payload) override {
    if (event == "nup-progress") {
      std::unique_lock lock(mutex_);
      if (!reached_) {
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
      }
    }
    FakeShell::emit(event, payload);
  }
  // Waits (a generous bound) until an import is held at its first event.
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

class HostileImport : public tavo::testing::CommandFixture {
 protected:
  tavo::testing::FakeShell& shell() override { return gated_; }

  // A base game of a few files, each big enough for a progress event of its own.
  void write_package(const fs::path& path, const std::string& tag) {
    fs::create_directories(path.parent_path());
    testing::NupWriter w(path);
    uint32_t root = w.folder("base");
    uint32_t exefs = w.nested(root, "exefs");
    uint32_t romfs = w.nested(root, "romfs");
    w.file(exefs, "main", "MAIN " + tag, testing::Store::zstd);
    for (int i = 0; i < 4; ++i)
      w.file(romfs, tag + std::to_string(i) + ".arc", std::string(64 << 10, static_cast<char>('a' + i)));
    w.content(Kind::base, 0x0100ABCD00000000, 0, root, exefs, romfs);
    w.finish();
  }

  Answer import(const fs::path& package) { return call("import_nup", Json{{"path", package.string()}}); }

  fs::path default_unpack() const { return repo_ / "game" / "nup_dump"; }
  fs::path play() const { return repo_ / "work" / "play"; }

  GatedShell gated_;
};

TEST_F(HostileImport, AControlCharacterInTheUnpackSettingCountsAsUnsetAndNothingAboveIsCleared) {
  gated_.release();
  write_text(dir_ / "victim" / "precious.txt", "keep");
  write_package(dir_ / "game.nup", "g");
  // What an earlier version stored: a NUL cuts the path short where the system reads it, so
  // "<dir>/victim\0/tavo-nup" named <dir>/victim itself.
  Json settings = Json::parse(read_text(settings_file()));
  settings["unpack_dir"] = (dir_ / "victim").string() + std::string(1, '\0');
  write_settings_file(settings.dump());

  Answer answer = import(dir_ / "game.nup");
  ASSERT_TRUE(answer.ok) << answer.body;
  EXPECT_EQ(answer.body, compact(Json(default_unpack().string())));
  EXPECT_EQ(read_text(dir_ / "victim" / "precious.txt"), "keep");
  EXPECT_TRUE(fs::is_regular_file(default_unpack() / ".nup_done"));

  for (std::string path : {std::string("x\0y", 3), std::string("a\nb"), std::string("a\x7f")}) {
    Answer refused = import(dir_ / path);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, "Choose a path without control characters.");
  }
}

TEST_F(HostileImport, ASecondImportAtTheSameMomentIsRefusedAndTheFolderHoldsOnePackage) {
  write_package(dir_ / "first.nup", "first");
  write_package(dir_ / "second.nup", "second");
  auto first = started("import_nup", compact(Json{{"path", (dir_ / "first.nup").string()}}));
  ASSERT_TRUE(gated_.wait_reached()) << "the first import never reported progress";
  Answer second = import(dir_ / "second.nup");
  gated_.release();
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.body, std::string(kAlreadyUnpacking));
  Answer done = first.get();
  ASSERT_TRUE(done.ok) << done.body;

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(default_unpack() / "base" / "romfs"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first0.arc", "first1.arc", "first2.arc", "first3.arc"}));
  EXPECT_EQ(read_text(default_unpack() / "base" / "exefs" / "main"), "MAIN first");

  // Once the first has finished the second goes ahead and replaces it whole.
  Answer again = import(dir_ / "second.nup");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_FALSE(fs::exists(default_unpack() / "base" / "romfs" / "first0.arc"));
  EXPECT_EQ(read_text(default_unpack() / "base" / "exefs" / "main"), "MAIN second");
}

TEST_F(HostileImport, AnImportInAnotherLauncherIsRefusedUntilThatProcessEnds) {
  gated_.release();
  write_package(dir_ / "game.nup", "g");
  tavo::testing::LockHolder other(play() / "work" / "unpack.lock");
  ASSERT_EQ(other.answer(), "locked");
  Answer refused = import(dir_ / "game.nup");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "Another launcher window is unpacking a .nup for the game in " + play().string() +
                              ". Wait until it has finished.");
  EXPECT_FALSE(fs::exists(default_unpack()));
  // Killed, the other launcher holds nothing any more.
  other.end();
  Answer answer = import(dir_ / "game.nup");
  EXPECT_TRUE(answer.ok) << answer.body;
}

TEST_F(HostileImport, APipeIsRefusedAtOnceAndTakesNoThreadForEver) {
  gated_.release();
  // A pipe has no length, so without a marker its space test would ask for 40 GiB and the answer
  // would depend on this disk's free space: an earlier unpack's marker skips that test.
  write_package(dir_ / "first.nup", "first");
  ASSERT_TRUE(import(dir_ / "first.nup").ok);
  ASSERT_EQ(::mkfifo((dir_ / "pipe.nup").c_str(), 0644), 0);
  // More calls than the blocking pool has threads: each must answer, and the pool stays free.
  for (int i = 0; i < 12; ++i) {
    Answer refused = import(dir_ / "pipe.nup");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, "cannot open " + (dir_ / "pipe.nup").string() + ": not a regular file");
  }
  Answer folder = import(dir_.path());
  EXPECT_FALSE(folder.ok);
  EXPECT_NE(folder.body.find("(os error 21)"), std::string::npos) << folder.body;
  write_package(dir_ / "game.nup", "g");
  Answer answer = import(dir_ / "game.nup");
  EXPECT_TRUE(answer.ok) << answer.body;
}

// Everything the table can tell is refused before the earlier unpack is touched.
TEST_F(HostileImport, DamageTheTableShowsLeavesTheEarlierUnpackAsItWas) {
  gated_.release();
  write_package(dir_ / "good.nup", "good");
  ASSERT_TRUE(import(dir_ / "good.nup").ok);
  const std::string marker = read_text(default_unpack() / ".nup_done");

  struct Case {
    const char* what;
    std::function<void(testing::NupWriter&)> build;
    std::string message;
  };
  const auto base_exefs = [](testing::NupWriter& w) {
    uint32_t root = w.folder("base");
    uint32_t exefs = w.nested(root, "exefs");
    w.content(Kind::base, 0x0100ABCD00000000, 0, root, exefs, kNoFolder);
    return exefs;
  };
  const Case cases[] = {
      {"a name of 256 bytes", [&](testing::NupWriter& w) { w.file(base_exefs(w), std::string(256, 'n'), "x"); },
       "The .nup contains a name longer than a file system allows (256 bytes): \"" + std::string(48, 'n') +
           "\"..."},
      {"a content kind not known",
       [&](testing::NupWriter& w) {
         base_exefs(w);
         w.content(static_cast<Kind>(7), 0, 0, 0, kNoFolder, kNoFolder);
       },
       "This .nup uses features this launcher does not know."},
      {"no contents", [](testing::NupWriter&) {}, "This .nup has no base game or update in it."},
      {"an add-on only",
       [](testing::NupWriter& w) {
         uint32_t root = w.folder("dlc");
         w.file(w.nested(root, "romfs"), "dlc.bin", "DLC");
         w.content(Kind::addon, 0x1A, 0, root, kNoFolder, 1);
       },
       "This .nup has no base game or update in it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path package = dir_ / "damaged.nup";
    {
      testing::NupWriter w(package);
      c.build(w);
      w.finish();
    }
    Answer refused = import(package);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, c.message);
    EXPECT_EQ(read_text(default_unpack() / ".nup_done"), marker);
    EXPECT_EQ(read_text(default_unpack() / "base" / "exefs" / "main"), "MAIN good");
  }
}

#endif

}  // namespace
}  // namespace tavo::nup
