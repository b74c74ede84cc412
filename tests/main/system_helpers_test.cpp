#include "main/system_helpers.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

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
  write_text(target / "keep", "old");
  Status s = write_file_atomic(target, "new");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("cannot replace " + target.string() + ": ", 0), 0u) << s.error();
  EXPECT_NE(s.error().find("(os error "), std::string::npos);
  EXPECT_EQ(read_text(target / "keep"), "old");
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
}

TEST(WriteFileAtomic, UncreatableFolderIsReported) {
  TempDir dir;
  write_text(dir / "file", "x");
  Status s = write_file_atomic(dir / "file" / "sub" / "t.json", "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("cannot create " + (dir / "file" / "sub").string() + ": ", 0), 0u)
      << s.error();
}

#ifndef _WIN32
TEST(WriteFileAtomic, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  TempDir dir;
  auto victim = dir / "victim";
  write_text(victim, "precious");
  auto target = dir / "launcher.json";
  std::filesystem::create_symlink(victim, target.string() + ".tmp");
  Status s = write_file_atomic(target, "new");
  EXPECT_FALSE(s);
  EXPECT_EQ(s.error().rfind("cannot write " + target.string() + ".tmp: ", 0), 0u) << s.error();
  EXPECT_EQ(read_text(victim), "precious");
}

TEST(DisplayPath, KeepsBackslashesWhichAreFileNameCharactersHere) {
  EXPECT_EQ(display_path("/games/dump/"), "/games/dump/");
  EXPECT_EQ(display_path("/games/a\\b"), "/games/a\\b");
}
#endif

TEST(IsReparsePoint, FalseForMissingAndOrdinaryPaths) {
  TempDir dir;
  write_text(dir / "file", "x");
  EXPECT_FALSE(is_reparse_point(dir / "missing"));
  EXPECT_FALSE(is_reparse_point(dir.path()));
  EXPECT_FALSE(is_reparse_point(dir / "file"));
}

}  // namespace
}  // namespace tavo
