/*
 * Exercises an INI editor that changes one value and keeps the rest of the text as it stood
 * wherever it can. Text goes through ini_parse into an IniDocument, which holds the lines, the
 * line ending, the final newline flag and the byte order mark; ini_get and ini_set work on that
 * document, and ini_to_string turns it back into bytes for an exact comparison. Tables of cases
 * drive much of this, with SCOPED_TRACE showing which row failed. Further tests cover the values
 * that survive a round trip, flattening into a map, replacing ill-formed UTF-8, reading from disk
 * and refusing text in wide encodings.
 */
#include "ini/ini.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>

#include "main/utf8_text.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Encoded characters, spelled out so that the bytes are plain to see.
const std::string kNbsp = "\xC2\xA0";      // U+00A0
const std::string kIdeo = "\xE3\x80\x80";  // U+3000
const std::string kNel = "\xC2\x85";       // U+0085
const std::string kBom = "\xEF\xBB\xBF";   // U+FEFF, not white space
// U+FFFD, the replacement character that utf8_lossy puts where bytes are ill-formed.
const std::string kFffd = "\xEF\xBF\xBD";

// A single CRLF decides the ending for the whole document: "a=1\nb=2\r\n" gives "\r\n" although
// its first line ends in a bare LF. Without a CRLF the ending is "\n", even for a text with no
// line ending at all.
TEST(IniParse, SplitsLinesAndRemembersTheEnding) {
  struct Case {
    std::string text;
    // The lines without their endings. Empty text has no lines, while "\n" has one empty line.
    std::vector<std::string> lines;
    std::string eol;
    // Whether the text ended in a line ending. The lines alone cannot tell "x" from "x\n", so
    // ini_to_string needs this flag to give back the same bytes.
    bool trailing;
  };
  const Case cases[] = {
      {"", {}, "\n", false},
      {"\n", {""}, "\n", true},
      {"x\n", {"x"}, "\n", true},
      {"x\n\n", {"x", ""}, "\n", true},
      {"a=1\r\nb=2", {"a=1", "b=2"}, "\r\n", false},
      {"a=1\nb=2\r\n", {"a=1", "b=2"}, "\r\n", true},
      {"a\r", {"a\r"}, "\n", false},                  // a lone CR stays, even at the end
      {"a=1\rb=2\r\n", {"a=1\rb=2"}, "\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IniDocument doc = ini_parse(c.text);
    EXPECT_EQ(doc.lines, c.lines);
    EXPECT_EQ(doc.eol, c.eol);
    EXPECT_EQ(doc.trailing_newline, c.trailing);
  }
}

// None of these texts mixes LF with CRLF, because a document stores one ending for all its lines
// and could not give a mixture back.
TEST(IniParse, UntouchedDocumentsComeBackByteForByte) {
  const std::string texts[] = {
      "",
      "\n",
      "\r\n\r\n",
      "a=1",
      "a=1\n\n",
      "[a]\r\nx = 1\r\ny=2",
      "a=1\rb=2\r",                             // old CR-only endings are one line
      kBom + "[zq4]\r\nfps = 60\r\n",           // a byte order mark stays where it was
      "; top\n\n[ Zq4 ] ; game\n  FPS =\t60 ;c\n[broken\nno equals\n#x=1\n",
      "[a]\n" + kNbsp + "k" + kIdeo + "=" + kIdeo + "v" + kNbsp + "\n",
      "[a]\nk=\xFF\xA0\n",                       // bytes that are not UTF-8 pass through
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ini_to_string(ini_parse(text)), text);
  }
  // Mixed endings are the exception to the round trip: the one CRLF sets the ending, so the lines
  // that ended in LF are written with CRLF too.
  EXPECT_EQ(ini_to_string(ini_parse("a=1\nb=2\r\nc=3\n")), "a=1\r\nb=2\r\nc=3\r\n");
  // Absent text stays absent and does not become an empty document, so a caller can tell the two
  // apart.
  EXPECT_FALSE(ini_parse_optional(std::nullopt));
  EXPECT_EQ(ini_parse_optional(std::string("a=1\n")), ini_parse("a=1\n"));
}

// A semicolon or hash starts a comment only when white space stands before it and some value came
// first: "60 ; sixty" gives "60", "a#b;c" stays whole, and "k = ;x" gives ";x". Quotes protect
// such characters only when they are closed, so "x;y" in quotes loses the quotes and keeps its
// text, while an unclosed quote is read as an ordinary character.
TEST(IniGet, ReadsValuesAsTheRuntimeDoes) {
  struct Case {
    std::string text, section, key;
    // nullopt means that the section holds no such key. It differs from an empty value: "k=" has
    // to give "", and the comparison of optionals below keeps the two apart.
    std::optional<std::string> want;
  };
  // Section and key match without regard to ASCII case, and the last duplicate wins, even when a
  // section is split: fps=1 under the first [zq4] and fps=2 under the second give "2". A key above
  // the first header belongs to no named section, so it is not found under the header that follows
  // it.
  const Case cases[] = {
      {"[zq4]\nfps = 60 ; sixty\n", "zq4", "fps", "60"},
      {"[ZQ4]\nFPS=60\n", "zq4", "fps", "60"},
      {"[zq4]\nfps=60\n", "ZQ4", "Fps", "60"},
      {"[zq4] ; the game\nfps=60\n", "zq4", "fps", "60"},
      {"[zq4]\nfps=1\nfps=2\n", "zq4", "fps", "2"},
      {"[zq4]\nfps=1\n[gfx]\nfps=3\n[zq4]\nfps=2\n[gfx]\n", "zq4", "fps", "2"},
      {"[zq4]\nfps=60\n", "zq4", "vsync", std::nullopt},
      {"[zq4]\nfps=60\n", "gfx", "fps", std::nullopt},
      {"fps=60\n[zq4]\n", "zq4", "fps", std::nullopt},
      {"[a]\n; k=1\n", "a", "k", std::nullopt},
      {"[a]\n[broken\nk=1\n", "a", "k", "1"},            // not a header: still in [a]
      {"[a]\nk = \"x;y\" # c\n", "a", "k", "x;y"},
      {"[a]\nk = \"abc ; d\n", "a", "k", "\"abc"},         // no closing quote
      {"[a]\nk = \" a \"\n", "a", "k", " a "},
      {"[a]\nk = \"\n", "a", "k", "\""},
      {"[a]\nk = ;x\n", "a", "k", ";x"},
      {"[a]\nk =  # y ; z\n", "a", "k", "# y"},
      {"[a]\nk = 1\t#c\n", "a", "k", "1"},
      {"[a]\nk = a#b;c\n", "a", "k", "a#b;c"},
      {"[a]\nk=\n", "a", "k", ""},
      {"[a]\nk = x = y\n", "a", "k", "x = y"},
      {"[a]\n" + kNbsp + "k" + kIdeo + "=" + kIdeo + "v" + kNbsp + "\n", "a", "k", "v"},
      {"[" + kIdeo + "a" + kNbsp + "]\nk=" + kNel + "v" + kNel + "\n", "a", "k", "v"},
      // Single bytes that only look like white space in Latin-1 are not decoded as such.
      {"[a]\nk=\xA0v\x85\n", "a", "k", "\xA0v\x85"},
      // Case folding is ASCII only.
      {"[\xC3\x89]\nk=1\n", "\xC3\xA9", "k", std::nullopt},
      {"[\xC3\x89]\nk=1\n", "\xC3\x89", "k", "1"},
      {"[a]\n\xC3\x84=1\n", "a", "\xC3\xA4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ini_get(ini_parse(c.text), c.section, c.key), c.want);
  }
}

// One edit and the whole text it must produce. Comparing the full text, not just the value, also
// catches a change to spacing, comments, line endings or other lines.
struct SetCase {
  const char* name;
  std::string input, section, key, value, expected;
};

// The table is built during static initialization from kNbsp and kIdeo, so those constants must
// stay defined above it. The last group shows when a value is quoted: when its plain form would be
// read back short or would run into the kept tail. For k = "1";c the value 2 becomes "2";c, since
// a plain 2;c would be read as one value. A value that itself holds a quote cannot be wrapped, so
// there the tail is dropped if it would not stay separate.
const SetCase kSetCases[] = {
    {"keeps the spacing and the comment", "[zq4]\nfps = 60 ; sixty\n", "zq4", "fps", "30",
     "[zq4]\nfps = 30 ; sixty\n"},
    {"keeps the key's spelling", "[ZQ4]\nFPS=60\n", "zq4", "fps", "30", "[ZQ4]\nFPS=30\n"},
    {"keeps a tab and trailing white space", "[a]\nk =\t 1\t \n", "a", "k", "2",
     "[a]\nk =\t 2\t \n"},
    {"keeps Unicode spaces", "[a]\n" + kNbsp + "k" + kIdeo + "=" + kIdeo + "1" + kNbsp + "\n",
     "a", "k", "2", "[a]\n" + kNbsp + "k" + kIdeo + "=" + kIdeo + "2" + kNbsp + "\n"},
    {"keeps a comment after a quoted value", "[a]\nk = \"old\" # c\n", "a", "k", "new",
     "[a]\nk = new # c\n"},
    {"changes the last duplicate", "[zq4]\nfps=1\nfps=2\n", "zq4", "fps", "30",
     "[zq4]\nfps=1\nfps=30\n"},
    {"changes the last part of a repeated section", "[zq4]\nfps=1\n[gfx]\n[zq4]\nfps=2\n", "zq4",
     "fps", "30", "[zq4]\nfps=1\n[gfx]\n[zq4]\nfps=30\n"},
    {"keeps CRLF", "[a]\r\nx = 1\r\n", "a", "x", "2", "[a]\r\nx = 2\r\n"},
    {"header with a comment", "[zq4] ; game\nfps=1\n", "zq4", "fps", "2",
     "[zq4] ; game\nfps=2\n"},
    {"bracket line without a close", "[a]\n[broken\nk=1\n", "a", "k", "2",
     "[a]\n[broken\nk=2\n"},

    {"new key after the last non-blank line", "[zq4]\nfps=60\n; note\n\n[gfx]\nw=1\n", "zq4",
     "vsync", "1", "[zq4]\nfps=60\n; note\nvsync = 1\n\n[gfx]\nw=1\n"},
    {"new key after a header alone", "[zq4]\n\n[gfx]\n", "zq4", "fps", "1",
     "[zq4]\nfps = 1\n\n[gfx]\n"},
    {"new key in the last part of a repeated section", "[a]\nx=1\n\n[b]\ny=1\n[A]\n\n\n", "a",
     "z", "2", "[a]\nx=1\n\n[b]\ny=1\n[A]\nz = 2\n\n\n"},
    {"new key after a comment holding the key", "[a]\n; k=1\n", "a", "k", "2",
     "[a]\n; k=1\nk = 2\n"},
    {"new key in CRLF", "[a]\r\nx=1\r\n", "a", "Y", "2", "[a]\r\nx=1\r\nY = 2\r\n"},
    {"new section after one empty line", "[a]\nx=1\n", "Gfx", "Width", "2",
     "[a]\nx=1\n\n[Gfx]\nWidth = 2\n"},
    {"new section after a blank last line", "[a]\nx=1\n\n", "gfx", "w", "2",
     "[a]\nx=1\n\n[gfx]\nw = 2\n"},
    {"new section without a final line ending", "[a]\nx=1", "gfx", "w", "2",
     "[a]\nx=1\n\n[gfx]\nw = 2"},
    {"new section in an empty text", "", "gfx", "w", "2", "[gfx]\nw = 2"},
    {"non-ASCII section names are not folded", "[\xC3\x89]\nk=1\n", "\xC3\xA9", "k", "2",
     "[\xC3\x89]\nk=1\n\n[\xC3\xA9]\nk = 2\n"},
    {"names padded with spaces find the key", "[a]\nfps=1\n", " a ", " fps\t", "2",
     "[a]\nfps=2\n"},

    {"quotes a space before a semicolon", "[a]\n", "a", "k", "x ;y", "[a]\nk = \"x ;y\"\n"},
    {"quotes a tab before a hash", "[a]\n", "a", "k", "x\t#y", "[a]\nk = \"x\t#y\"\n"},
    {"cannot quote a value holding a quote", "[a]\n", "a", "k", "x ;\"y\"",
     "[a]\nk = x ;\"y\"\n"},
    {"drops a tail that an unquotable value cannot keep", "[a]\nk = 1 ; note\n", "a", "k",
     "x ;\"y\"", "[a]\nk = x ;\"y\"\n"},
    {"drops a tail that would join an unquotable value", "[a]\nk = \"1\";c\n", "a", "k",
     "a\"b", "[a]\nk = a\"b\n"},
    {"keeps a comment after a value holding a quote", "[a]\nk = 1 ; note\n", "a", "k", "a\"b",
     "[a]\nk = a\"b ; note\n"},
    {"quotes a leading space", "[a]\n", "a", "k", " x", "[a]\nk = \" x\"\n"},
    {"quotes trailing Unicode space", "[a]\n", "a", "k", "x" + kNbsp,
     "[a]\nk = \"x" + kNbsp + "\"\n"},
    {"leaves a semicolon without a space", "[a]\n", "a", "k", "x;y", "[a]\nk = x;y\n"},
    {"removes line breaks", "[a]\nk=1\n", "a", "k", "a\r\nb\nc\r", "[a]\nk=abc\n"},
    {"writes an empty value", "[a]\nk=1\n", "a", "k", "", "[a]\nk=\n"},
    // Written plainly, the kept comment would become the value.
    {"quotes an empty value before a comment", "[a]\nk = 1 ; c\n", "a", "k", "",
     "[a]\nk = \"\" ; c\n"},
    {"quotes a value before a tail without a space", "[a]\nk = \"1\";c\n", "a", "k", "2",
     "[a]\nk = \"2\";c\n"},
};

// A key that exists is changed where it last occurs. A new key goes after the last non-blank line
// of the last part of its section, so the blank lines before the next header stay below it. A new
// section goes at the end, with one empty line before it unless the last line is already blank or
// the text is empty. Whether the result ends in a newline follows the input: "[a]\nx=1" has none,
// and neither does the text after the edit.
TEST(IniSet, EditsByteForByte) {
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(c.name);
    IniDocument doc = ini_parse(c.input);
    ASSERT_TRUE(ini_set(doc, c.section, c.key, c.value).ok());
    EXPECT_EQ(ini_to_string(doc), c.expected);
    // The value reads back, and writing it again changes nothing: no line is added per write.
    std::string clean;
    // ini_set leaves line breaks out of a value, so the expected reading is built the same way:
    // "a\r\nb\nc\r" becomes "abc".
    for (char ch : c.value) {
      if (ch != '\r' && ch != '\n') clean += ch;
    }
    // Values with a quote are left out of the reading check because they cannot be wrapped in
    // quotes. The value x ;"y" is written plainly, and a reader stops at the semicolon and gets
    // only x.
    if (clean.find('"') == std::string::npos) {
      EXPECT_EQ(ini_get(doc, c.section, c.key), clean);
    }
    // The copy keeps the first result for comparison. In the row that starts from an empty text,
    // the second call has to find the [gfx] header and the w key that the first one created and
    // replace the value in place.
    IniDocument again = doc;
    ASSERT_TRUE(ini_set(again, c.section, c.key, c.value).ok());
    EXPECT_EQ(again, doc);
  }
}

TEST(IniSet, FillsACallersEmptyCrlfDocument) {
  // The fields are lines, eol and trailing_newline, in that order. Parsing an empty text would
  // give "\n" and no final newline, so a caller that wants a new CRLF file sets them by hand. The
  // first section then gets no empty line above it, and the second gets one.
  IniDocument doc{{}, "\r\n", true};
  ASSERT_TRUE(ini_set(doc, "am", "resolution", "1280x720").ok());
  ASSERT_TRUE(ini_set(doc, "gfx", "window_width", "1280").ok());
  EXPECT_EQ(ini_to_string(doc),
            "[am]\r\nresolution = 1280x720\r\n\r\n[gfx]\r\nwindow_width = 1280\r\n");
}

// Such names are refused, not escaped, because the file would be read differently: the key "k=v"
// would come back as the key "k", and "#k" as a comment.
TEST(IniSet, RefusesNamesThatCouldNotBeFoundAgain) {
  struct Case {
    std::string section, key;
  };
  // Built by count, since a "\0" literal converted to a string would be empty.
  const std::string nul(1, '\0');
  const Case section_cases[] = {{"a\nb", "k"}, {"a\r", "k"}, {"a]b", "k"}, {"]", "k"}, {"a" + nul, "k"}};
  // White space at the front, Unicode spaces included, does not hide a forbidden first character:
  // " ;k" and a no-break space before "[k" are refused like ";k" and "[k".
  const Case key_cases[] = {{"a", "k\n[x]"}, {"a", "k\r"}, {"a", "k=v"}, {"a", "#k"},
                            {"a", " ;k"}, {"a", "[k]"}, {"a", kNbsp + "[k"}, {"a", nul + "k"}};
  // A blank section would read as the keys above the first header, a blank key as a line that
  // no reader asks for.
  const Case blank_cases[] = {{"", "k"}, {" ", "k"}, {kIdeo, "k"}, {"a", ""}, {"a", " \t"}, {"a", kNbsp}};
  // Spans let the three arrays share one table although their lengths differ. The reasons are
  // parts of the message; two full messages are compared further down.
  const std::pair<std::span<const Case>, const char*> groups[] = {
      {section_cases, "a section name cannot contain a line break, a NUL or \"]\"."},
      {key_cases, "a key name cannot contain"},
      {blank_cases, "the section and the key each need a name that is not empty or blank."}};
  const std::string text = "[a]\nk=1\n";
  for (const auto& [cases, reason] : groups) {
    for (const Case& c : cases) {
      SCOPED_TRACE("[" + c.section + "] " + c.key);
      IniDocument doc = ini_parse(text);
      Status status = ini_set(doc, c.section, c.key, "1");
      ASSERT_FALSE(status.ok());
      EXPECT_NE(status.error().find(reason), std::string::npos);
      // The names have to be checked before the document is touched, so a refused edit leaves
      // nothing half done.
      EXPECT_EQ(ini_to_string(doc), text);
    }
  }

  // This document goes through the refusals below and then takes the allowed names. The final
  // comparison therefore also shows that the refused calls added nothing.
  IniDocument doc = ini_parse(text);
  // The line break in the section name is shown as a backslash and an n, which keeps the message
  // on one line.
  EXPECT_EQ(ini_set(doc, "zq4\n[x]", "fps", "1").error(),
            "Cannot set \"fps\" in section \"zq4\\n[x]\": a section name cannot contain a line "
            "break, a NUL or \"]\".");
  EXPECT_EQ(ini_set(doc, "zq4", "fps=1", "1").error(),
            "Cannot set \"fps=1\" in section \"zq4\": a key name cannot contain a line break, a NUL "
            "or \"=\", or begin with \"#\", \";\" or \"[\".");
  // A NUL in a value would leave the file unreadable as text for good.
  EXPECT_EQ(ini_set(doc, "zq4", "fps", "30" + nul).error(),
            "Cannot set \"fps\" in section \"zq4\": a value cannot contain a NUL character, which would "
            "leave the file unreadable as text.");

  // What the grammar reads back the same way is allowed.
  ASSERT_TRUE(ini_set(doc, "a=b", "x]", "1").ok());
  // The second write must replace the line that the first one added, which shows that a section
  // name with "=" and a key with "]" are both found again.
  ASSERT_TRUE(ini_set(doc, "a=b", "x]", "2").ok());
  EXPECT_EQ(ini_to_string(doc), "[a]\nk=1\n\n[a=b]\nx] = 2\n");
}

// A value without a quote can be wrapped when needed, so only line breaks and NULs rule it out.
// With a quote inside, the plain form has to survive by itself: q"uote does, but q"uote ;z would
// be cut at the semicolon, "both" would lose its outer quotes, and a leading space would be
// trimmed.
TEST(IniValueFits, OnlyWhatReadsBackWholeInAnyDocument) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},           {"x ;y", true},        {" a ", true},         {"q\"uote", true},
      {"\"open", true},     {"a,b #c", true},      {"q\"uote ;z", false}, {"\"both\"", false},
      {" a\"", false},      {"a\"b #c", false},    {"a\nb", false},       {std::string("a\0", 2), false},
  };
  for (const auto& [value, fits] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ini_value_fits(value), fits);
    // Where it fits, it reads back also beside a kept comment.
    IniDocument doc = ini_parse("[s]\nk = old ; note\n");
    // For example, "open with no closing quote is written before the kept note as it is, and the
    // reader takes it as plain text up to the comment.
    if (fits) {
      ASSERT_TRUE(ini_set(doc, "s", "k", value));
      EXPECT_EQ(ini_get(doc, "s", "k"), value);
    }
  }
}

// Names are joined as section.key in lower case, and values are read as ini_get reads them: the
// last duplicate wins, and comments and quotes are removed. Keys above the first header and keys
// under [] have no section name to go by, so top and hidden are left out.
TEST(IniFlatten, ListsEveryNamedSectionsKeys) {
  IniDocument doc = ini_parse(
      "top=1\n[Zq4]\nFPS = 60 ; c\nfps=30\nname = \" x \"\n[]\nhidden=1\n[gfx]\n; w=0\nw=1\n");
  IniValues want{{"zq4.fps", "30"}, {"zq4.name", " x "}, {"gfx.w", "1"}};
  EXPECT_EQ(ini_flatten(doc), want);
  EXPECT_EQ(ini_flatten(std::optional<IniDocument>(doc)), want);
  EXPECT_TRUE(ini_flatten(std::optional<IniDocument>()).empty());
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string bytes, want;
  };
  // The literals "a\xFF" "b" and "\xE2\x82" "x" are split on purpose: a hex escape takes in every
  // hex digit that follows, so a joined "\xFFb" would be a different escape. In the "\xC3\n" row
  // the newline must survive, because a byte that cannot continue the sequence is read afresh.
  const Case cases[] = {
      {"plain", "plain"},
      {kNbsp + kIdeo + "\xF0\x9F\x98\x80", kNbsp + kIdeo + "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xC3\n", kFffd + "\n"},
      {"\xE2\x82" "x", kFffd + "x"},               // a cut-off sequence is one error
      {"\xF0\x9F\x98", kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},     // an encoded surrogate is not a prefix
      {"\xC0\xAF", kFffd + kFffd},                 // overlong
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8_lossy(c.bytes), c.want);
  }
}

class IniReadFile : public ::testing::Test {
 protected:
  // Binary mode keeps Windows from turning "\n" into "\r\n", which would spoil the byte
  // comparisons. The temporary stream closes at the end of its statement, so the content is
  // written out before the path is returned.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Must stay declared before dir_, which is initialized from it: members are initialized in order
  // of declaration.
  tavo::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(IniReadFile, ReadsTheFileAndGivesNoneWhenItCannot) {
  EXPECT_FALSE(ini_read_file(dir_ / "missing.ini"));
  EXPECT_FALSE(ini_read_file(dir_));

  const std::string text = kBom + "[zq4]\r\nfps = 60 ; c\r\n";
  auto doc = ini_read_file(write("drav.ini", text));
  ASSERT_TRUE(doc);
  EXPECT_EQ(ini_to_string(*doc), text);

  // Bytes that are not UTF-8 (a file in an 8-bit code page) are kept as they are.
  auto latin1 = ini_read_file(write("latin1.ini", "[a]\nk=caf\xE9 ; note\n"));
  ASSERT_TRUE(latin1);
  EXPECT_EQ(ini_get(*latin1, "a", "k"), "caf\xE9");
  EXPECT_EQ(ini_to_string(*latin1), "[a]\nk=caf\xE9 ; note\n");

  std::string big = "[a]\n";
  while (big.size() < 200 * 1024) big += "; filler line that makes the file span read chunks\n";
  big += "k=last\n";
  auto large = ini_read_file(write("large.ini", big));
  ASSERT_TRUE(large);
  EXPECT_EQ(ini_to_string(*large), big);
}

// The mark is taken off the first line and kept in doc.bom. It does not count as white space, so
// if it stayed in the line, "[zq4]" would not be seen as a header and fps would belong to no
// section. ini_to_string puts it back in front.
TEST(IniParse, AByteOrderMarkIsKeptAndTheFirstHeaderFoundAfterIt) {
  IniDocument doc = ini_parse(kBom + "[zq4]\r\nfps = 60\r\n");
  EXPECT_TRUE(doc.bom);
  EXPECT_EQ(ini_get(doc, "zq4", "fps"), "60");
  EXPECT_EQ(ini_flatten(doc), (IniValues{{"zq4.fps", "60"}}));
  ASSERT_TRUE(ini_set(doc, "zq4", "fps", "30"));
  ASSERT_TRUE(ini_set(doc, "zq4", "vsync", "on"));
  EXPECT_EQ(ini_to_string(doc), kBom + "[zq4]\r\nfps = 30\r\nvsync = on\r\n");
  // A second mark is text of the first line, as it was before.
  EXPECT_FALSE(ini_get(ini_parse(kBom + kBom + "[zq4]\nfps=1\n"), "zq4", "fps"));
}

TEST(IniText, WideEncodingsAndNulBytesAreNotTextToEdit) {
  // The explicit lengths keep the NUL bytes, at which a plain literal would end. A NUL is enough
  // for a refusal even without a byte order mark, as the last row shows, while a stray \xFF is
  // accepted.
  const std::pair<std::string, bool> cases[] = {
      {"[a]\nk=v\n", true},
      {kBom + "[a]\n", true},
      {"[a]\nk=\xFF\n", true},  // ill-formed UTF-8 is read as its bytes
      {std::string("\xFF\xFE[\0a\0]\0", 8), false},
      {std::string("\xFE\xFF\0[\0a\0]", 8), false},
      {std::string("\xFF\xFE\0\0[\0\0\0", 8), false},
      {std::string("[a]\nk=\0\n", 8), false},
  };
  for (const auto& [bytes, text] : cases) {
    auto refusal = ini_text_refusal("/games/drav.ini", bytes);
    EXPECT_EQ(!refusal, text) << bytes;
    if (refusal) {
      EXPECT_EQ(*refusal, "/games/drav.ini is not UTF-8 text, so the launcher leaves it as it is. Save it as "
                          "UTF-8 and try again.");
    }
  }
}

}  // namespace
}  // namespace tavo
