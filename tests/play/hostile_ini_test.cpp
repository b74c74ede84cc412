// The runtime settings commands against ini files the editor does not own: a byte-order mark,
// UTF-16 text, NUL bytes, a pipe.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <future>

#include "support/command_fixture.hpp"

namespace tavo {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;
using testing::Answer;
using testing::read_text;
using testing::write_text;

// Sends the real commands to a drav.ini that each test fills with awkward bytes or replaces with a
// pipe.
class HostileIni : public testing::CommandFixture {
 protected:
  fs::path ini() const { return repo_ / "work" / "play" / "drav.ini"; }
  // Edits one key, fps in [zq4], so a test can compare the whole file and see that nothing else
  // moved.
  Answer set_fps(const std::string& value) {
    return call("write_settings", Json{{"edits", Json::array({Json{{"file", "game"}, {"section", "zq4"},
                                                                   {"key", "fps"}, {"value", value}}})}});
  }
  // For files that can be read: a refusal is plain text, which Json::parse would reject by
  // throwing.
  Json settings() { return Json::parse(call("read_settings").body); }
};

// The mark stands right before "[zq4]", so a reader that took it as part of the line would miss
// that section and its fps.
TEST_F(HostileIni, AByteOrderMarkIsKeptAndItsFirstSectionIsRead) {
  const std::string bom = "\xEF\xBB\xBF";
  write_text(ini(), bom + "[zq4]\r\nfps = 60\r\n\r\n[gfx]\r\nwindow_width = 0\r\n");
  Json read = settings();
  EXPECT_EQ(read["game"]["zq4.fps"], "60");
  ASSERT_TRUE(set_fps("30").ok);
  EXPECT_EQ(read_text(ini()), bom + "[zq4]\r\nfps = 30\r\n\r\n[gfx]\r\nwindow_width = 0\r\n");
}

TEST_F(HostileIni, AFileThatIsNotUtf8TextIsLeftAsItIs) {
  std::string utf16 = "\xFF\xFE";  // little-endian, as Notepad saves "Unicode"
  // The braces make a string of two characters, c and a NUL. Parentheses would mean c copies of
  // NUL.
  for (char c : std::string("[zq4]\r\nfps=60\r\n")) utf16 += std::string{c, '\0'};
  // NUL is valid UTF-8, so a check of the encoding alone would let this one through.
  const std::string nul = "[zq4]\nfps=60\n" + std::string(4, '\0');
  for (const std::string& bytes : {utf16, nul}) {
    write_text(ini(), bytes);
    Answer refused = set_fps("30");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, ini().string() +
                                " is not UTF-8 text, so the launcher leaves it as it is. Save it as UTF-8 and try again.");
    EXPECT_EQ(read_text(ini()), bytes);
    // Reading says the same rather than showing defaults as the user's settings.
    Answer read = call("read_settings");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.body, refused.body);
  }
}

// Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here.
TEST_F(HostileIni, APipeIsRefusedAtOnceAndNotReplaced) {
  fs::create_directories(ini().parent_path());
  ASSERT_EQ(::mkfifo(ini().c_str(), 0644), 0);
  // Runs on a thread of its own so that the test can put a limit on the wait.
  auto written = std::async(std::launch::async, [this] { return set_fps("30"); });
  ASSERT_EQ(written.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "write_settings waited on the pipe";
  Answer refused = written.get();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "cannot read " + ini().string() + ": not a regular file");
  // A save that renames a new file over the old one would have turned the pipe into a regular
  // file.
  EXPECT_TRUE(fs::is_fifo(ini()));
  Answer read = call("read_settings");
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.body, refused.body);
}
#endif

}  // namespace
}  // namespace tavo
