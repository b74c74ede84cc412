#include "ini/write_target.hpp"

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(WriteTarget, AFileIsItselfAndALinkLeadsToItsFile) {
  TempDir dir;
  write_text(dir / "play" / "drav.ini", "x");
  EXPECT_EQ(write_target(dir / "play" / "drav.ini").value(), dir / "play" / "drav.ini");
  EXPECT_EQ(write_target(dir / "play" / "new.ini").value(), dir / "play" / "new.ini") << "no file, no link";

  // A chain: an absolute link to a relative one, read from its own folder.
  write_text(dir / "synced" / "real.ini", "x");
  TAVO_LINK_OR_SKIP(dir / "synced" / "middle.ini", dir / "play" / "linked.ini");
  fs::create_symlink("real.ini", dir / "synced" / "middle.ini");
  EXPECT_EQ(write_target(dir / "play" / "linked.ini").value(), dir / "synced" / "real.ini");

  // A link made before its file leads to it when its folder is there, and is refused when not.
  fs::create_symlink(dir / "synced" / "later.ini", dir / "play" / "later.ini");
  EXPECT_EQ(write_target(dir / "play" / "later.ini").value(), dir / "synced" / "later.ini");
  fs::create_symlink(dir / "gone" / "x.ini", dir / "play" / "gone.ini");
  EXPECT_EQ(write_target(dir / "play" / "gone.ini").error(),
            platform::path_text(dir / "play" / "gone.ini") + " is a link to " + platform::path_text(dir / "gone" / "x.ini") +
                ", whose folder does not exist, so the launcher leaves it as it is. Put the folder back (or connect its "
                "drive), or remove the link, and try again.");

  // A loop of links.
  fs::create_symlink("b.ini", dir / "play" / "a.ini");
  fs::create_symlink("a.ini", dir / "play" / "b.ini");
  EXPECT_EQ(write_target(dir / "play" / "a.ini").error(),
            platform::path_text(dir / "play" / "a.ini") +
                " is a link that leads through more than 40 links, so the launcher leaves it as it is. Replace the link "
                "with the file it leads to and try again.");

  // A batch is followed whole before anything is written, and the first refusal ends it.
  std::vector<FileWrite> files{{dir / "play" / "linked.ini", "1"}, {dir / "play" / "drav.ini", "2"}};
  ASSERT_TRUE(follow_links(files));
  EXPECT_EQ(files[0].target, dir / "synced" / "real.ini");
  EXPECT_EQ(files[1].target, dir / "play" / "drav.ini");
  files.push_back({dir / "play" / "gone.ini", "3"});
  EXPECT_FALSE(follow_links(files));
}

}  // namespace
}  // namespace tavo
