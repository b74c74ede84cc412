/*
 * Checks the small helpers under the .nup reader one by one: the file name rules and the quoting
 * used in error messages, the replacement of broken UTF-8, the bounds-tested readers and the gate
 * that thins out progress events. No package is built here; each test feeds literal bytes or
 * numbers and compares the result. The error texts are compared word for word, so a change of
 * wording has to be made here too.
 */
#include "nup/nup_format.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "nup/nup_progress.hpp"

namespace tavo::nup {
namespace {

TEST(NupFileName, RefusesNamesThatLeaveTheirFolder) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  // The last name is built with an explicit length, because a plain literal would end at its NUL
  // and test only "a".
  const Case refused[] = {
      {"", "\"\""},          {".", "\".\""},          {"..", "\"..\""},
      {"a/b", "\"a/b\""},    {"a\\b", "\"a\\\\b\""},  {"c:", "\"c:\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
  };
  for (const Case& c : refused) {
    Status checked = check_nup_file_name(c.name);
    ASSERT_FALSE(checked) << c.quoted;
    EXPECT_EQ(checked.error(), "The .nup contains an unsafe file name: " + c.quoted);
  }
  // Only the exact names "." and ".." are special: three dots or a leading dot pass, as does UTF-8
  // outside ASCII.
  for (const char* ok : {"main", "...", ".hidden", "a b", "romfs.bin", "\xC3\xA9t\xC3\xA9"})
    EXPECT_TRUE(check_nup_file_name(ok)) << ok;
}

TEST(NupFileName, QuotesSpecialCharactersEscaped) {
  EXPECT_EQ(quoted_name("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(quoted_name("a\tb\nc\rd"), "\"a\\tb\\nc\\rd\"");
  EXPECT_EQ(quoted_name("\x01\x1f\x7f"), "\"\\u{1}\\u{1f}\\u{7f}\"");
  // C2 85 is the control character U+0085. It is escaped by its code point, not byte by byte,
  // while the printable é below stays as it is.
  EXPECT_EQ(quoted_name("\xC2\x85"), "\"\\u{85}\"");
  EXPECT_EQ(quoted_name("caf\xC3\xA9 it's"), "\"caf\xC3\xA9 it's\"");
}

TEST(NupNames, InvalidUtf8BecomesOneReplacementPerBrokenSequence) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // E2 82 is a valid beginning of a three-byte character, so both bytes share one replacement. C0,
  // ED A0 and F4 90 cannot begin any character, so there each byte is replaced separately. The
  // literal "a\xFF" "b" is split because the hex escape would otherwise swallow the b.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                    // a sequence cut short
      {"\xE2\x82" "x", r + "x"},
      {"\xC0\xAF", r + r},                // overlong
      {"\xED\xA0\x80", r + r + r},        // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(NupReaders, TestTheirBounds) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(read_nup_u32(bytes, 0), 0x04030201u);
  // Offset 5 is the last that fits four of the nine bytes (5 to 8); offset 6 would need a tenth.
  EXPECT_EQ(read_nup_u32(bytes, 5), 0x09080706u);
  EXPECT_FALSE(read_nup_u32(bytes, 6));
  EXPECT_EQ(read_nup_u64(bytes, 1), 0x0908070605040302ull);
  EXPECT_FALSE(read_nup_u64(bytes, 2));
  EXPECT_FALSE(read_nup_u8(bytes, UINT64_MAX));
  // A test written as offset + 8 <= size would wrap around to 4 here and wrongly accept the read.
  EXPECT_FALSE(read_nup_u64(bytes, UINT64_MAX - 3));

  const std::vector<uint8_t> strings = {'a', 'b', 'c'};
  EXPECT_EQ(nup_name(strings, 1, 2), "bc");
  // An empty name at the very end of the table is in bounds, since 3 + 0 does not exceed 3.
  EXPECT_EQ(nup_name(strings, 3, 0), "");
  EXPECT_FALSE(nup_name(strings, 2, 2));
  EXPECT_FALSE(nup_name(strings, 0xFFFFFFFF, 0xFFFFFFFF));
}

TEST(NupProgressGate, LetsAboutOneEventPerPercentThrough) {
  std::vector<NupProgress> seen;
  // A hundredth of 1000 is 10, measured from the last event let through: 9 is held back, 10
  // passes, 19 is only 9 further and is held back, 20 passes.
  ProgressGate gate([&](const NupProgress& p) { seen.push_back(p); });
  gate.emit_nup_progress(0, 1000, "first");  // skipped: nothing unpacked yet
  gate.emit_nup_progress(9, 1000, "a");
  gate.emit_nup_progress(10, 1000, "b");
  gate.emit_nup_progress(19, 1000, "c");
  gate.emit_nup_progress(20, 1000, "d");
  gate.emit_nup_progress(1000, 1000, "");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].file, "b");
  EXPECT_EQ(seen[1].file, "d");
  EXPECT_EQ(seen[2].done, 1000u);
  EXPECT_EQ(seen[2].file, "");

  // Below 100 bytes a hundredth is 0, so every event goes out; a total of 0 always does.
  seen.clear();
  ProgressGate small([&](const NupProgress& p) { seen.push_back(p); });
  small.emit_nup_progress(0, 99, "x");
  small.emit_nup_progress(0, 0, "y");
  EXPECT_EQ(seen.size(), 2u);
}

TEST(NupProgressGate, PayloadKeysInOrder) {
  EXPECT_EQ(compact(to_json(NupProgress{5, 10, "main"})), R"({"done":5,"total":10,"file":"main"})");
}

}  // namespace
}  // namespace tavo::nup
