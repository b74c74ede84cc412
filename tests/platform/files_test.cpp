// Files and folders of the platform layer: links, path texts, no-follow writes, free space.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/children.hpp"

namespace tavo::testing {
namespace {

// Returns the file's bytes unchanged, since binary mode keeps line ends as they are on disk. A
// file that cannot be opened reads as an empty string, so a comparison with expected content fails
// rather than throws.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary that is destroyed at the end of the
// statement, so the bytes are flushed and the file is closed before the caller's next line looks
// at it.
void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Makes `link` point at `target` through the helper child ("junction", "symlink" or "none").
std::string make_link(const fs::path& link, const fs::path& target, bool folder) {
  platform::ProcessSpec spec;
  spec.program = test_child();
  // The mode word picks the kind of link: "link" for a folder, "link-file" for a file. Both take
  // the link's path first and its target second.
  spec.args = {folder ? "link" : "link-file", platform::path_text(link),
               platform::path_text(target)};
  Ran ran = run(spec);
  auto out = lines(ran.out);
  // A child that did not start or printed nothing also counts as "none", so callers have a single
  // value to test before they skip.
  return ran.started && !out.empty() ? out[0] : "none";
}

// Each test gets a new fixture object and with it a new folder, so names such as "file.txt" and
// "job.lock" can recur between tests without meeting.
class Files : public WithTempDir {};

TEST_F(Files, LinksAndJunctionsAreReparsePointsEvenWhenTheirTargetIsMissing) {
  fs::create_directory(dir() / "target");
  write(dir() / "file.txt", "x");
  // The plain folder, the plain file and the missing name are the counter-cases: without them, a
  // function that answered true for everything would pass the link checks below.
  EXPECT_FALSE(platform::is_reparse_point(dir() / "target"));
  EXPECT_FALSE(platform::is_reparse_point(dir() / "file.txt"));
  EXPECT_FALSE(platform::is_reparse_point(dir() / "missing"));

  std::string kind = make_link(dir() / "link", dir() / "target", true);
  if (kind == "none")
    GTEST_SKIP() << "this system makes neither a junction nor a symbolic link here (Wine 8 cannot)";
  SCOPED_TRACE(kind);
  EXPECT_TRUE(platform::is_reparse_point(dir() / "link"));
  EXPECT_TRUE(fs::is_directory(dir() / "link"));
  // The first link succeeded, so a second one of the same kind must too; any other answer is a
  // failure here, not a reason to skip. "gone" is never created, so the next check passes only if
  // the link itself is examined and not its target.
  ASSERT_EQ(make_link(dir() / "dangling", dir() / "gone", true), kind);
  EXPECT_TRUE(platform::is_reparse_point(dir() / "dangling"));
}

TEST_F(Files, AFolderHasOneIdWhicheverPathOrLinkReachesIt) {
  fs::create_directories(dir() / "a" / "b");
  fs::create_directory(dir() / "c");
  const auto a = platform::file_id(dir() / "a");
  // Checked first so that the comparisons below are made against a real id and not against an
  // empty result.
  ASSERT_TRUE(a);
  // "a/b/.." is a different text for the folder "a", so equal ids here show that the id belongs to
  // the folder and not to the spelling of its path.
  EXPECT_EQ(platform::file_id(dir() / "a" / "b" / ".."), a);
  EXPECT_NE(platform::file_id(dir() / "c"), a);
  EXPECT_NE(platform::file_id(dir() / "a" / "b"), a);
  EXPECT_FALSE(platform::file_id(dir() / "missing"));
  if (make_link(dir() / "link", dir() / "a", true) == "none")
    GTEST_SKIP() << "this system makes neither a junction nor a symbolic link here (Wine 8 cannot)";
  EXPECT_EQ(platform::file_id(dir() / "link"), a);
}

TEST_F(Files, TheFinalPathOfALinkIsTheFileItLeadsTo) {
  write(dir() / "file.txt", "x");
  const auto file = platform::file_id(dir() / "file.txt");
  auto plain = platform::final_path(dir() / "file.txt");
  ASSERT_TRUE(plain);
  // The ids are compared instead of the path texts, because a final path may be spelled
  // differently from the one given, for instance when the temporary folder is itself reached
  // through a link.
  EXPECT_EQ(platform::file_id(*plain), file);
  EXPECT_FALSE(platform::final_path(dir() / "missing"));
  if (make_link(dir() / "link.txt", dir() / "file.txt", false) == "none")
    GTEST_SKIP() << "this system cannot make a symbolic link here (Wine 8 cannot)";
  auto linked = platform::final_path(dir() / "link.txt");
  ASSERT_TRUE(linked);
  EXPECT_EQ(platform::file_id(*linked), file);
  EXPECT_FALSE(platform::is_reparse_point(*linked));
  ASSERT_EQ(make_link(dir() / "dangling.txt", dir() / "gone.txt", false), "symlink");
  EXPECT_FALSE(platform::final_path(dir() / "dangling.txt")) << "a link that leads nowhere cannot be told";
}

// A write time put back leaves the change time where the system set it: that is what tells an
// edit apart from the file that was checked.
TEST_F(Files, AFileStatHoldsItsIdSizeAndBothTimes) {
  write(dir() / "f", "12345");
  const auto before = std::chrono::system_clock::now();
  // Moves the write time back by 7300 days, about 20 years. Setting it is itself a change to the
  // file, so the system stamps the change time with the present moment.
  fs::last_write_time(dir() / "f", fs::last_write_time(dir() / "f") - std::chrono::hours(24 * 365 * 20));
  const auto stat = platform::file_stat(dir() / "f");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->id, platform::file_id(dir() / "f"));
  EXPECT_EQ(stat->size, 5u);
  // The bounds are loose on purpose of tolerance: the write time need only be more than about 10
  // years old, while the change time may lie a minute either side of the clock, since file systems
  // round their times and may use a coarser clock.
  EXPECT_LT(stat->written, before - std::chrono::hours(24 * 365 * 10));
  EXPECT_GT(stat->changed, before - std::chrono::minutes(1));
  EXPECT_LT(stat->changed, std::chrono::system_clock::now() + std::chrono::minutes(1));
  EXPECT_FALSE(platform::file_stat(dir() / "missing"));
}

TEST_F(Files, CreateNoFollowTruncatesAFileButRefusesALinkAtTheName) {
  fs::path file = dir() / "settings.json.tmp";
  {
    auto created = platform::OutFile::create_no_follow(file);
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(created->write_all("a longer first content", 22));
    ASSERT_TRUE(created->close());
  }
  {
    auto again = platform::OutFile::create_no_follow(file);
    ASSERT_TRUE(again) << again.error();
    // Shorter than the first content, so that a missing truncation would show: the file would then
    // read "newonger first content" instead of "new". The block ends before the file is read back.
    ASSERT_TRUE(again->write_all("new", 3));
  }
  EXPECT_EQ(read_all(file), "new");

  fs::path elsewhere = dir() / "elsewhere.txt";
  // The target has content of its own, so opening it through the link with truncation would be
  // visible in the last check even if nothing were written.
  write(elsewhere, "keep me");
  fs::path planted = dir() / "planted.tmp";
  if (make_link(planted, elsewhere, false) == "none")
    GTEST_SKIP() << "this system makes no symbolic link to a file here";
  auto refused = platform::OutFile::create_no_follow(planted);
  ASSERT_FALSE(refused);
  // The refusal has to carry the system's error number in its text, not just a general message.
  EXPECT_NE(refused.error().find(" (os error "), std::string::npos) << refused.error();
  EXPECT_EQ(read_all(elsewhere), "keep me");
}

TEST_F(Files, ReplaceFileRenamesOverAnExistingTarget) {
  write(dir() / "new", "fresh");
  write(dir() / "target", "stale");
  ASSERT_TRUE(platform::replace_file(dir() / "new", dir() / "target"));
  EXPECT_EQ(read_all(dir() / "target"), "fresh");
  EXPECT_FALSE(fs::exists(dir() / "new"));
  // The first call moved "new" away, so the same call now has no source and must report a system
  // error.
  auto missing = platform::replace_file(dir() / "new", dir() / "target");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find(" (os error "), std::string::npos) << missing.error();
}

TEST_F(Files, FreeSpaceOfAMissingPathIsMeasuredAtItsNearestExistingAncestor) {
  fs::path missing = dir() / "not" / "made" / "yet";
  auto direct = platform::free_bytes(missing);
  ASSERT_FALSE(direct) << "a missing path has no volume of its own to ask";
  EXPECT_NE(direct.error().find(" (os error "), std::string::npos) << direct.error();

  // Climbs from "yet" to "made" to "not" and stops at the test's folder, the first that exists.
  // The caller does this climb; free_bytes itself reports an error for a missing path.
  fs::path ancestor = missing;
  while (!fs::exists(ancestor)) ancestor = ancestor.parent_path();
  EXPECT_EQ(ancestor, dir());
  auto at_ancestor = platform::free_bytes(ancestor);
  ASSERT_TRUE(at_ancestor) << at_ancestor.error();
  EXPECT_GT(*at_ancestor, 0u);

  // A file stands for the folder that holds it (GetDiskFreeSpaceExW itself wants a folder).
  write(dir() / "file.bin", "x");
  auto at_file = platform::free_bytes(dir() / "file.bin");
  ASSERT_TRUE(at_file) << at_file.error();
  // Other programs can write to the volume between the two measurements, so they need only agree
  // to within 1 GiB.
  const uint64_t gib = 1ull << 30;
  // Subtracts the smaller from the larger, because an unsigned difference the other way round
  // would wrap to a huge number.
  EXPECT_LT(*at_file > *at_ancestor ? *at_file - *at_ancestor : *at_ancestor - *at_file, gib);
}

TEST_F(Files, AFileLockHasOneHolderInAProcessOrAcrossProcessesUntilItsHolderEnds) {
  const fs::path file = dir() / "build.lock";
  {
    // The result has two layers: the outer one says whether the attempt could be made, held()
    // whether the lock was obtained. A lock that someone else has is therefore a success with
    // held() false, not an error.
    auto first = platform::FileLock::try_take(file);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->held());
    auto second = platform::FileLock::try_take(file);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->held()) << "a second owner in the same process";
    LockHolder other(file);
    EXPECT_EQ(other.answer(), "busy") << "the test's folder is " << (fs::is_directory(dir()) ? "there" : "gone");
    // Gives the lock up while the object still exists, so the third attempt shows that release()
    // is enough without destruction.
    first->release();
    auto third = platform::FileLock::try_take(file);
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE(third->held());
  }
  // A holder that is killed lets go of the lock without anything of ours running.
  LockHolder holder(file);
  // The third owner went out of scope with the block above, which is what lets the child get the
  // lock.
  ASSERT_EQ(holder.answer(), "locked");
  auto refused = platform::FileLock::try_take(file);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(refused->held());
  // Returns once the child has been waited for, so the next attempt does not race with its exit.
  holder.end();
  auto after = platform::FileLock::try_take(file);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->held());
}

TEST_F(Files, SharedOwnersExcludeOnlyAnExclusiveOneInAProcessOrAcrossProcesses) {
  using platform::LockMode;
  const fs::path file = dir() / "job.lock";
  auto first = platform::FileLock::try_take(file, LockMode::shared);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->held());
  auto second = platform::FileLock::try_take(file, LockMode::shared);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->held()) << "two shared owners in one process";
  LockHolder shared_elsewhere(file, LockMode::shared);
  EXPECT_EQ(shared_elsewhere.answer(), "locked");
  // With no mode given, LockHolder asks for an exclusive lock, which the shared owners in both
  // processes must keep out.
  LockHolder exclusive_elsewhere(file);
  EXPECT_EQ(exclusive_elsewhere.answer(), "busy");
  auto exclusive_here = platform::FileLock::try_take(file);
  ASSERT_TRUE(exclusive_here) << exclusive_here.error();
  EXPECT_FALSE(exclusive_here->held());
  // Three shared owners exist, two here and one in a child, and each must go before an exclusive
  // one fits. The refused attempts hold nothing and need no release.
  first->release();
  second->release();
  shared_elsewhere.end();
  auto alone = platform::FileLock::try_take(file);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_TRUE(alone->held()) << "every shared owner has gone";
  auto refused = platform::FileLock::try_take(file, LockMode::shared);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(refused->held()) << "a shared owner beside an exclusive one";
}

TEST_F(Files, TakingALockWaitsUntilItsOwnerLetsGo) {
  const fs::path file = dir() / "job.lock";
  LockHolder holder(file);
  ASSERT_EQ(holder.answer(), "locked");
  std::thread killer([&] {
    // Ends the owner only once the waiting take below is under way or about to be.
    auto probe = platform::FileLock::try_take(file);
    // The child still owns the lock at this point, so the probe must work and be refused; a probe
    // that obtained it would stand in the way of the waiting take.
    EXPECT_TRUE(probe && !probe->held());
    holder.end();
  });
  auto waited = platform::FileLock::take(file);
  // Joined before the assertion below, since a failed ASSERT returns from the test, and destroying
  // a thread that is still joinable ends the whole program.
  killer.join();
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_TRUE(waited->held());
}

TEST_F(Files, ALockFileThatCannotBeWrittenLocksAndOneThatCannotBeOpenedCountsAsHeld) {
  const fs::path file = dir() / "read-only.lock";
  write(file, "");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    auto first = platform::FileLock::try_take(file);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->held()) << "a read-only lock file locks";
    LockHolder other(file);
    EXPECT_EQ(other.answer(), "busy") << "and keeps another process out";
  }
  // Comes after the block so that its locks are gone. Write access is restored because a read-only
  // file can resist deletion on Windows, and the fixture removes the folder afterwards.
  fs::permissions(file, fs::perms::owner_all);

  fs::create_directory(dir() / "folder.lock");
  std::vector<fs::path> unusable = {dir() / "folder.lock"};
  // The link's target is never created by the test, so its appearance later would prove that the
  // lock was opened through the link.
  if (make_link(dir() / "link.lock", dir() / "elsewhere.lock", false) != "none") unusable.push_back(dir() / "link.lock");
#ifndef _WIN32
  // No access at all: root reads any file, so this case needs another user.
  write(dir() / "no-access.lock", "");
  fs::permissions(dir() / "no-access.lock", fs::perms::none);
  if (::geteuid() != 0) unusable.push_back(dir() / "no-access.lock");
#endif
  for (const fs::path& at : unusable) {
    auto lock = platform::FileLock::try_take(at);
    // Something exists at each of these names but cannot be used as a lock file, and that is
    // reported as a lock not held. Contrast the missing parent folder below, where nothing can be
    // created and an error results.
    ASSERT_TRUE(lock) << platform::path_text(at) << ": " << lock.error();
    EXPECT_FALSE(lock->held()) << platform::path_text(at);
  }
  EXPECT_FALSE(fs::exists(dir() / "elsewhere.lock")) << "the link is not followed";

  auto unmakeable = platform::FileLock::try_take(dir() / "missing" / "job.lock");
  ASSERT_FALSE(unmakeable) << "a missing file that cannot be made is an error";
  EXPECT_NE(unmakeable.error().find(" (os error "), std::string::npos) << unmakeable.error();
}

TEST_F(Files, InFileOpensOnlyARegularFile) {
  write(dir() / "data.bin", "0123456789");
  auto file = platform::InFile::open_regular(dir() / "data.bin");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file->size(), 10u);
  ASSERT_TRUE(file->seek(4));
  char buffer[16] = {};
  // Starting at offset 4 of 10 bytes leaves 6, so a 16-byte buffer is only partly filled. The next
  // read returns 0, which means the end of the file and is not an error.
  EXPECT_EQ(*file->read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(*file->read(buffer, sizeof buffer), 0u);

  auto folder = platform::InFile::open_regular(dir());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find(" (os error "), std::string::npos) << folder.error();
  auto missing = platform::InFile::open_regular(dir() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find(" (os error "), std::string::npos) << missing.error();
#ifndef _WIN32
  // A pipe without a writer would block an ordinary open for ever.
  ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0644), 0);
  auto pipe = platform::InFile::open_regular(dir() / "pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), platform::kNotRegularFile);
  // A device that never reaches an end, so it must be refused by its type before anyone reads it.
  auto device = platform::InFile::open_regular("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), platform::kNotRegularFile);
#endif
}

TEST(FileNames, ALengthOf255FitsAndOneMoreDoesNot) {
  EXPECT_TRUE(platform::file_name_fits(std::string(255, 'a')));
  EXPECT_FALSE(platform::file_name_fits(std::string(256, 'a')));
  std::string ticks;
  // 200 ticks are 600 bytes but 200 UTF-16 units, so the same name is over the limit of 255 in one
  // count and under it in the other.
  for (int i = 0; i < 200; ++i) ticks += "\xE2\x9C\x93";  // three bytes, one UTF-16 unit each
#ifdef _WIN32
  EXPECT_TRUE(platform::file_name_fits(ticks)) << "NTFS counts UTF-16 code units";
#else
  EXPECT_FALSE(platform::file_name_fits(ticks)) << "POSIX file systems count bytes";
#endif
}

TEST(PathText, DisplayPathTurnsOnlyThePlatformsSeparator) {
  struct Case {
    fs::path path;
    std::string display;
  };
#ifdef _WIN32
  const Case cases[] = {
      {L"C:\\Games\\TAVO\\", "C:/Games/TAVO/"},
      {L"C:/mixed\\forms/", "C:/mixed/forms/"},
      {L"\\\\server\\share\\dump", "//server/share/dump"},
      {L"D:\\Spiele\\M\u00fcll \u2713", "D:/Spiele/M\xC3\xBCll \xE2\x9C\x93"},
      {std::wstring(L"bad\xD800half"), "bad\xEF\xBF\xBDhalf"},  // an unpaired surrogate
  };
#else
  // A byte that is not valid UTF-8 becomes U+FFFD, written EF BF BD, as the unpaired surrogate
  // does on Windows. Such a text is for showing; it no longer names the file.
  const Case cases[] = {
      {"/home/user/Games/", "/home/user/Games/"},
      {"/odd\\name", "/odd\\name"},  // a file-name character here, not a separator
      {"/Spiele/M\xC3\xBCll", "/Spiele/M\xC3\xBCll"},
      {"/bad\xFFname", "/bad\xEF\xBF\xBDname"},
  };
#endif
  for (const auto& c : cases) EXPECT_EQ(platform::display_path(c.path), c.display);
}

TEST(KnownFolder, RoamingApplicationData) {
  auto own = platform::roaming_app_data();
  ASSERT_TRUE(own) << own.error();
  EXPECT_TRUE(own->is_absolute()) << platform::path_text(*own);

  platform::ProcessSpec spec;
  spec.program = test_child();
  spec.args = {"appdata"};
  auto answer = [&spec](std::vector<std::pair<std::string, std::string>> env,
                        std::vector<std::string> remove) {
    // Both lists are replaced on each call, so no variable from one case carries over into the
    // next.
    spec.env = std::move(env);
    spec.env_remove = std::move(remove);
    Ran ran = run(spec);
    auto out = lines(ran.out);
    return out.empty() ? std::string() : out[0];
  };
#ifdef _WIN32
  // The known folder itself, not the variable that usually mirrors it.
  EXPECT_TRUE(fs::is_directory(*own));
  EXPECT_EQ(answer({{"APPDATA", "C:\\elsewhere"}}, {}), platform::path_text(*own));
#else
  // An absolute XDG_CONFIG_HOME is used as it stands; a relative one is ignored, and the answer
  // falls back to ".config" under HOME.
  EXPECT_EQ(answer({{"XDG_CONFIG_HOME", "/srv/config"}}, {}), "/srv/config");
  EXPECT_EQ(answer({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/someone"}}, {}),
            "/home/someone/.config");
  // With both variables removed there is nothing to build a path from. rfind with position 0 can
  // match only at the start, so this tests the beginning of the message and leaves its ending
  // open.
  EXPECT_EQ(answer({}, {"XDG_CONFIG_HOME", "HOME"})
                .rfind("error: cannot find the application-data folder", 0),
            0u);
#endif
}

}  // namespace
}  // namespace tavo::testing
