/*
 * Checks how language packs are read from JSON files and listed for a choice of language.
 * parse_locale_pack reads one file and reduces it to code, name and text strings; read_locale
 * first checks the code and then finds its file in a folder. list_locales goes over a whole
 * folder, keeps code and name of each usable pack and reports a broken one on stderr without
 * failing. The tests compare compact JSON, so key order and dropped fields are checked too.
 */
#include "main/locales.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(LocalePack, ReadsCodeNameAndSortedTextStrings) {
  TempDir dir;
  // Two byte order marks in front are both skipped. The later "b" wins over the earlier one, and
  // the number and the null are dropped because they are not text.
  write_text(dir / "de.json",
             "\xEF\xBB\xBF\xEF\xBB\xBF{\"name\":\"Deutsch\",\"strings\":{\"b\":\"B\",\"a\":\"A\",\"n\":1,"
             "\"b\":\"last\",\"x\":null},\"extra\":true}");
  auto pack = parse_locale_pack(dir / "de.json");
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(compact(*pack), R"({"code":"de","name":"Deutsch","strings":{"a":"A","b":"last"}})");
}

TEST(LocalePack, Failures) {
  TempDir dir;
  struct Case {
    const char* file;
    const char* text;
    std::string error;
  };
  // An empty error marks a pack that must parse. "FR" in fr.json passes because the comparison
  // ignores case, while "pt-BR" in pt.json differs in more than case.
  const Case cases[] = {
      {"fr.json", R"({"code":"FR","strings":{"a":"b"}})", ""},
      {"de.json", R"({"code":"fr","strings":{"a":"b"}})", R"(code "fr" does not match the file name "de.json")"},
      {"pt.json", R"({"code":"pt-BR","strings":{"a":"b"}})",
       R"(code "pt-BR" does not match the file name "pt.json")"},
      {"nl.json", R"({"strings":{"a":1,"b":[]}})", "no strings"},
      {"sv.json", R"({"strings":{}})", "no strings"},
      {"fi.json", R"(["a"])", "no strings"},
      {"it.json", R"({"strings":"x"})", "no strings"},
      {"es.json", "{\"strings\":", "not JSON: parse error at line 1, column 12"},
      {"ja.json", "{\"a\":\"\xFF\"}", "stream did not contain valid UTF-8"},
      // Found by the fuzz target: a number no double holds is not JSON either.
      {"ko.json", R"({"strings":{"a":"b"},"n":6e6666})", "not JSON: number overflow parsing '6e6666'"},
  };
  for (const auto& c : cases) {
    write_text(dir / c.file, c.text);
    auto pack = parse_locale_pack(dir / c.file);
    if (c.error.empty()) {
      EXPECT_TRUE(pack) << c.file;
      continue;
    }
    ASSERT_FALSE(pack) << c.file;
    // Only the start is compared, since the JSON parser may add its own details after it.
    EXPECT_EQ(pack.error().substr(0, c.error.size()), c.error) << c.file;
  }
  auto missing = parse_locale_pack(dir / "zz.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error"), std::string::npos) << missing.error();
}

TEST(ReadLocale, RefusesBadCodesBeforeTouchingAFile) {
  TempDir dir;
  // Each of these would name a file if it were used.
  write_text(dir / "a.b.json", R"({"strings":{"a":"b"}})");
  write_text(dir / ".json", R"({"strings":{"a":"b"}})");
  // The empty code and "a.b" match files written above, so only a check of the code itself can
  // refuse them. The last one ends in a letter outside ASCII.
  for (std::string code : {"", "a.b", "../de", "de/x", "de x", "de\\x", "d\xC3\xA9"}) {
    auto result = read_locale(code, dir.path());
    ASSERT_FALSE(result) << code;
    EXPECT_EQ(result.error(), "not a language code: " + code);
  }
  write_text(dir / "pt_BR-x.json", R"({"code":"PT_br-X","strings":{"a":"b"}})");
  auto pack = read_locale("pt_BR-x", dir.path());
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ((*pack)["code"], "PT_br-X");  // the file's own spelling
  // The pack has no name, so its code stands in, in the file's spelling and not the caller's.
  EXPECT_EQ((*pack)["name"], "PT_br-X");
}

TEST(ListLocales, ValidPacksSortedByCode) {
  TempDir dir;
  EXPECT_EQ(compact(list_locales(dir / "locales")), "[]");  // no folder

  fs::path folder = dir / "locales";
  write_text(folder / "fr.json", R"({"name":"Français","strings":{"a":"b"}})");
  write_text(folder / "de.json", R"({"code":"DE","strings":{"a":"b"}})");
  write_text(folder / "broken.json", R"({"strings":{"a":1}})");
  // The template is left out in any mix of upper and lower case, although its content would parse.
  write_text(folder / "template.json", R"({"strings":{"a":"b"}})");
  write_text(folder / "TEMPLATE.json", R"({"strings":{"a":"b"}})");
  write_text(folder / "template.JSON", R"({"strings":{"a":"b"}})");
#ifndef _WIN32
  // Names that differ only by case are one file on Windows.
  write_text(folder / "it.JSON", R"({"strings":{"a":"b"}})");
#endif
  write_text(folder / "it.json", R"({"strings":{"a":"b"}})");
  write_text(folder / "notes.txt", "x");
  // Two files that declare the same code: one entry, the first the folder listed.
  write_text(folder / "ab.json", R"({"code":"ab","name":"one","strings":{"a":"b"}})");
#ifndef _WIN32
  write_text(folder / "AB.json", R"({"code":"ab","name":"two","strings":{"a":"b"}})");
#endif
  ::testing::internal::CaptureStderr();
  Json list = list_locales(folder);
  std::string skipped = ::testing::internal::GetCapturedStderr();
  // The text is compared whole: the template, the notes and the second file of a code must be
  // passed over without a message.
  EXPECT_EQ(skipped, "[locale] skipping " + (folder / "broken.json").string() + ": no strings\n");
  ASSERT_EQ(list.size(), 4u) << compact(list);
  // Codes are sorted by byte value, so the upper-case "DE" comes before "ab".
  EXPECT_EQ(compact(list[0]), R"({"code":"DE","name":"DE"})");
  // The name is not checked, because which of the two files comes first depends on the order in
  // which the system lists the folder.
  EXPECT_EQ(list[1]["code"], "ab");
  EXPECT_EQ(compact(list[2]), R"({"code":"fr","name":"Français"})");
  EXPECT_EQ(compact(list[3]), R"({"code":"it","name":"it"})");
}

}  // namespace
}  // namespace tavo
