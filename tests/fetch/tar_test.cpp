/*
 * Feeds exit codes and standard-error texts straight to tar_outcome, without running tar, and
 * checks which of them count as success and what a failure says.
 */
#include "fetch/tar.hpp"

#include <gtest/gtest.h>

namespace tavo::fetch {
namespace {

TEST(TarOutcome, KnownWarningsPassEverythingElseFails) {
  struct Case {
    int code;
    const char* err;
    bool ok;
  };
  // With code 1, tar's closing line alone does not excuse the exit, and one unknown complaint
  // fails the run even beside a known warning.
  const Case cases[] = {
      {0, "anything", true},
      {1, "bsdtar: a: Can't restore time\nbsdtar: Error exit delayed from previous errors.\n", true},
      {1, "  tar.exe: x: cannot utime: denied  \n\n", true},
      {1, "bsdtar: Error exit delayed from previous errors.", false},
      {1, "", false},
      {1, "bsdtar: a: Can't restore time\nbsdtar: b: Path contains '..'\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tar_outcome(c.code, c.err, "tar.exe").ok(), c.ok) << c.err;
  EXPECT_EQ(tar_outcome(2, "  bsdtar: bad\n", "bsdtar").error(), "Unpacking failed: bsdtar: bad");
  // tar that says nothing still gets a sentence.
  EXPECT_EQ(tar_outcome(1, " \n", "tar.exe").error(), "Unpacking failed: tar.exe exited with code 1.");
}

}  // namespace
}  // namespace tavo::fetch
