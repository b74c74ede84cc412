#include "main/system_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "platform/platform.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "support/unreplaceable.hpp"

namespace tavo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(WriteFileAtomic, CreatesMissingFoldersAndReplacesWhole) {
  TempDir dir;
  auto target = dir / "a" / "b" / "drav.ini";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  ASSERT_TRUE(write_file_atomic(target, "second"));
  EXPECT_EQ(read_text(target), "second");
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
}

TEST(WriteFileAtomic, FailedRenameNamesTargetKeepsOldFileAndLeavesNoTmp) {
  TempDir dir;
  // A non-empty folder at the target's name cannot be replaced by a file.
  auto target = dir / "launcher.json";
  // Writing a file below the target's name turns the target into a folder with content, which
  // makes the rename fail.
  write_text(target / "keep", "old");
  Status s = write_file_atomic(target, "new");
  ASSERT_FALSE(s);
  // rfind with position 0 tests for a prefix; the system's own words after it differ by platform.
  EXPECT_EQ(s.error().rfind("cannot replace " + target.string() + ": ", 0), 0u) << s.error();
  EXPECT_NE(s.error().find("(os error "), std::string::npos);
  EXPECT_EQ(read_text(target / "keep"), "old");
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
}

TEST(WriteFileAtomic, UncreatableFolderIsReported) {
  TempDir dir;
  write_text(dir / "file", "x");
  // "file" is a regular file, so no folder can be made below it and the write fails before a
  // temporary exists.
  Status s = write_file_atomic(dir / "file" / "sub" / "t.json", "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("cannot create " + (dir / "file" / "sub").string() + ": ", 0), 0u)
      << s.error();
}

// Only the target and a stale temporary file of it count; everything else in the folder stays.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, EachWriteHasItsOwnTemporaryAndStaleOnesAreSwept) {
  TempDir dir;
  auto target = dir / "drav.ini";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  // What killed writes leave behind: the earlier fixed name and a name of this version.
  for (const char* stale : {"drav.ini.tmp", "drav.ini.0123456789abcdef.tmp"}) {
    write_text(dir / stale, "half");
    std::filesystem::last_write_time(dir / stale, old);
  }
  // A fresh one may be another launcher's write in progress; look-alikes are not ours.
  write_text(dir / "drav.ini.fedcba9876543210.tmp", "in progress");
  // These are as old as the stale ones, so only the name can save them: "bak" is not a random
  // part, "controls.ini" is another target, and the last name ends in "g", which is no hex digit.
  for (const char* other : {"drav.ini.bak.tmp", "controls.ini.tmp", "drav.ini.0123456789abcdeg.tmp"}) {
    write_text(dir / other, "other");
    std::filesystem::last_write_time(dir / other, old);
  }
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"controls.ini.tmp", "drav.ini", "drav.ini.0123456789abcdeg.tmp",
                                      "drav.ini.bak.tmp", "drav.ini.fedcba9876543210.tmp"}));
}

#ifndef _WIN32
TEST(WriteFileAtomic, FailedWriteLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "drav.ini";
  write_text(target, "old");
  // Files may grow to 64 KiB only, so a write of 1 MiB fails half-way (EFBIG).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process; ignored, it lets the write return an error instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the test may raise it again without special rights. It is
  // restored before the first check of the result, since a failed ASSERT leaves the function at
  // once.
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status s = write_file_atomic(target, std::string(1 << 20, 'y'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(s);
  // The prefix stops at the dot because the random part of the temporary's name follows.
  EXPECT_EQ(s.error().rfind("cannot write " + target.string() + ".", 0), 0u) << s.error();
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"drav.ini"});
}

TEST(WriteFileAtomic, LinkPlantedAtATemporaryNameIsNotFollowed) {
  TempDir dir;
  auto victim = dir / "victim";
  write_text(victim, "precious");
  auto target = dir / "launcher.json";
  // The link sits at the fixed name with ".tmp". Opening that name for writing would follow the
  // link and destroy the victim's content.
  std::filesystem::create_symlink(victim, target.string() + ".tmp");
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(read_text(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(target.string() + ".tmp"));
}

TEST(ReadRegularFile, RefusesAPipeAtOnceAndAFileAboveItsLimit) {
  TempDir dir;
  // Opening a pipe for reading normally blocks until a writer comes, so a plain open would hang
  // the test here.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  auto pipe = read_regular_file(dir / "pipe", 1 << 20);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "not a regular file");
  auto folder = read_regular_file(dir.path(), 1 << 20);
  ASSERT_FALSE(folder);
  // 21 is EISDIR, the system's own error for reading a folder.
  EXPECT_NE(folder.error().find("(os error 21)"), std::string::npos) << folder.error();
  write_text(dir / "big", std::string(101, 'b'));
  // The limit itself is allowed: 101 bytes fail against 100 and pass against 101.
  EXPECT_EQ(read_regular_file(dir / "big", 100).error(), "the file is larger than 100 bytes");
  EXPECT_EQ(*read_regular_file(dir / "big", 101), std::string(101, 'b'));
}

TEST(DisplayPath, KeepsBackslashesWhichAreFileNameCharactersHere) {
  EXPECT_EQ(display_path("/games/dump/"), "/games/dump/");
  EXPECT_EQ(display_path("/games/a\\b"), "/games/a\\b");
}
#endif

// Four files of one batch: two that exist, one new, one more that exists.
struct Batch {
  TempDir dir;
  std::vector<FileWrite> files{{dir / "a.txt", "new a"}, {dir / "b.txt", "new b"}, {dir / "c.txt", "new c"},
                               {dir / "d.txt", "new d"}};
  Batch() {
    write_text(dir / "a.txt", "old a");
    write_text(dir / "c.txt", "old c");
    write_text(dir / "d.txt", "old d");
  }
  // Every file as it was, and nothing else left in the folder.
  void expect_unchanged(const std::string& what) const {
    EXPECT_EQ(read_text(dir / "a.txt"), "old a") << what;
    EXPECT_FALSE(testing::present(dir / "b.txt")) << what;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt", "c.txt", "d.txt"})) << what;
  }
};

// A file that cannot be replaced part-way through a batch: every file replaced before it is
// put back (a new one removed again), so the error means that no file changed. A case this system
// cannot make is reported as a skip once the others have run.
TEST(WriteFilesAtomic, ARenameThatFailsPutsBackEveryFileReplacedBeforeIt) {
  std::vector<std::string> skipped;
  for (const char* blocked : {"c.txt", "d.txt"}) {
    for (const bool folder : {true, false}) {
      const std::string what = std::string(blocked) + (folder ? " as a folder" : " unreplaceable");
      Batch batch;
      const fs::path target = batch.dir / blocked;
      std::optional<testing::Unreplaceable> locked;
      if (folder) {
        fs::remove(target);
        write_text(target / "inside", "old " + std::string(blocked, 1));
      } else {
        locked.emplace(target);
        if (locked->why_not()) {
          skipped.push_back(what + ": " + *locked->why_not());
          continue;
        }
      }
      Status s = write_files_atomic(batch.files);
      ASSERT_FALSE(s) << what;
      EXPECT_TRUE(s.error().starts_with("cannot replace " + platform::path_text(target) + ": ")) << what << ": " << s.error();
      EXPECT_EQ(s.error().find(" could not be "), std::string::npos) << s.error();
      locked.reset();
      batch.expect_unchanged(what);
      EXPECT_EQ(folder ? read_text(target / "inside") : read_text(target), "old " + std::string(blocked, 1)) << what;
    }
  }
  if (!skipped.empty()) {
    std::string why;
    for (const std::string& one : skipped) why += (why.empty() ? "" : "; ") + one;
    GTEST_SKIP() << why;
  }
}

TEST(WriteFilesAtomic, AWholeBatchLeavesOnlyItsFiles) {
  Batch batch;
  ASSERT_TRUE(write_files_atomic(batch.files));
  for (const FileWrite& file : batch.files) EXPECT_EQ(read_text(file.target), file.bytes);
  EXPECT_EQ(names_in(batch.dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
}

// Should even the putting back fail, the answer says what is left: which files have the new
// content, and where the old content of each is.
TEST(WriteFilesAtomic, WhatCannotBePutBackIsNamedWithWhereItsOldContentIs) {
  Batch batch;
  const fs::path a = batch.dir / "a.txt";
  const fs::path b = batch.dir / "b.txt";
  const fs::path c = batch.dir / "c.txt";
  const std::error_code io = std::make_error_code(std::errc::io_error);
  int renames_to_a = 0;
  auto rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
    if (to == c) return io;
    if (to == a && ++renames_to_a == 2) return io;  // the second is the putting back
    return platform::rename_path(from, to);
  };
  // b, new, is removed again; a's putting back fails.
  Status s = write_files_atomic(batch.files, rename);
  ASSERT_FALSE(s);
  const std::string prefix = "cannot replace " + platform::path_text(c) + ": " + platform::error_text(io) + ". " +
                             platform::path_text(a) + " could not be put back (" + platform::error_text(io) +
                             ") and has the new content; its old content is in ";
  ASSERT_TRUE(s.error().starts_with(prefix)) << s.error();
  ASSERT_TRUE(s.error().ends_with(".")) << s.error();
  const fs::path kept = fs::path(s.error().substr(prefix.size(), s.error().size() - prefix.size() - 1));
  EXPECT_EQ(kept.parent_path(), batch.dir.path());
  EXPECT_EQ(read_text(kept), "old a");
  EXPECT_EQ(read_text(a), "new a");
  EXPECT_FALSE(testing::present(b));
  EXPECT_EQ(read_text(c), "old c");
  EXPECT_EQ(read_text(batch.dir / "d.txt"), "old d");
  EXPECT_EQ(names_in(batch.dir.path()),
            (std::vector<std::string>{"a.txt", platform::path_text(kept.filename()), "c.txt", "d.txt"}));

  // The copy is no temporary: a later write of the same file, which sweeps the temporaries a
  // minute old, leaves it where the answer said.
  EXPECT_TRUE(platform::path_text(kept.filename()).ends_with(".kept")) << platform::path_text(kept);
  fs::last_write_time(kept, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  ASSERT_TRUE(write_file_atomic(a, "later a"));
  EXPECT_EQ(read_text(kept), "old a");
}

// A link at a name that the batch replaces (where the file it leads to could not be told) is kept
// as that link, and put back as it was.
TEST(WriteFilesAtomic, ALinkAtANameIsPutBackAsThatLink) {
  Batch batch;
  const fs::path b = batch.dir / "b.txt";
  const fs::path nowhere = batch.dir / "elsewhere" / "b.txt";
  TAVO_LINK_OR_SKIP(nowhere, b);
  fs::remove(batch.dir / "d.txt");
  write_text(batch.dir / "d.txt" / "inside", "old d");
  Status s = write_files_atomic(batch.files);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("cannot replace " + platform::path_text(batch.dir / "d.txt") + ": ")) << s.error();
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(b)));
  EXPECT_EQ(fs::read_symlink(b), nowhere);
  EXPECT_EQ(read_text(batch.dir / "a.txt"), "old a");
  EXPECT_EQ(names_in(batch.dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
}

TEST(IsReparsePoint, FalseForMissingAndOrdinaryPaths) {
  TempDir dir;
  write_text(dir / "file", "x");
  // A missing path counts as an ordinary no, so callers need not test for existence first.
  EXPECT_FALSE(is_reparse_point(dir / "missing"));
  EXPECT_FALSE(is_reparse_point(dir.path()));
  EXPECT_FALSE(is_reparse_point(dir / "file"));
}

TEST(LiesWithin, ComparesWholePartsNotTextPrefixes) {
  struct Case {
    const char* inner;
    const char* folder;
    bool within;
  } cases[] = {
      {"games/dump", "games/dump", true},   {"games/dump/", "games/dump", true},
      {"games/dump/a/b", "games/dump", true}, {"games/dumpster", "games/dump", false},
      {"games", "games/dump", false},       {"games/dump/../other", "games/dump", false},
  };
  // "dumpster" starts with the text "dump" but is a different part. "games/dump/../other" is
  // normalised to "games/other" first, which lies outside.
  for (const auto& c : cases) EXPECT_EQ(lies_within(c.inner, c.folder), c.within) << c.inner << " in " << c.folder;
}

TEST(RenameWithRetry, WaitsOnlyWhileAccessIsRefused) {
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  struct Case {
    const char* what;
    std::vector<std::error_code> answers;  // one per try; the last repeats
    std::error_code result;
    std::vector<int> waits;
  };
  const Case cases[] = {
      {"at once", {{}}, {}, {}},
      {"after three refusals", {denied, denied, denied, {}}, {}, {100, 200, 400}},
      {"refused six times", {denied}, denied, {100, 200, 400, 800, 1600}},
      {"another failure comes back at once", {missing}, missing, {}},
      {"a refusal, then another failure", {denied, missing}, missing, {100}},
  };
  for (const auto& c : cases) {
    size_t tries = 0;
    std::vector<int> waits;
    auto rename = [&](const fs::path&, const fs::path&) {
      const std::error_code answer = c.answers[std::min(tries, c.answers.size() - 1)];
      ++tries;
      return answer;
    };
    auto sleep = [&](std::chrono::milliseconds wait) { waits.push_back(static_cast<int>(wait.count())); };
    EXPECT_EQ(rename_with_retry("a", "b", rename, sleep), c.result) << c.what;
    EXPECT_EQ(waits, c.waits) << c.what;
    EXPECT_EQ(tries, c.waits.size() + 1) << c.what;
  }
  TempDir dir;
  const std::error_code real = rename_with_retry(dir / "nothing", dir / "else");
  EXPECT_TRUE(real == std::errc::no_such_file_or_directory) << real.message();
}

}  // namespace
}  // namespace tavo
