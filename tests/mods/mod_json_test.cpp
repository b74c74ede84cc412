/*
 * Checks how a mod.json text becomes metadata and options. Most tests go through parse, which
 * hands the text and optional saved choices to the parser, and then look at the fields, the error
 * or the one option inside. They fix the defaults, the fallbacks for odd value types and the order
 * of options. The rest cover the helpers for layer paths, for turning values into text and for
 * reading the file from a folder.
 */
#include "mods/mod_json.hpp"

#include <gtest/gtest.h>

#include "mods_fixture.hpp"

namespace tavo::mods::testing {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// With nothing saved the parser gets a null pointer, not an empty object. The choices live only
// for this call, while the result is returned by value.
ModJsonInfo parse(std::string_view text, const char* saved = nullptr) {
  const SortedJson choices = saved ? SortedJson::parse(saved) : SortedJson();
  return parse_mod_json(text, saved ? &choices : nullptr);
}

// Returns a reference into info, so with a temporary it is valid only until the end of the full
// expression. Callers that keep the option copy it with auto. The static empty option keeps a
// failed count from reading past the vector.
const ModOption& only_option(const ModJsonInfo& info) {
  EXPECT_EQ(info.options.size(), 1u);
  static const ModOption none;
  return info.options.empty() ? none : info.options.front();
}

// More than one byte order mark is skipped. Numbers and booleans become text, and 1.0 keeps its
// decimal; arrays and null give an empty string. A null game counts as no demand on the version.
TEST(ModJson, FieldsAreReadAsTrimmedText) {
  auto info = parse(kBom + kBom + R"({"name":" Big Mod ","version":2,"author":["x"],"description":true,"game":null})");
  ASSERT_TRUE(info.meta);
  EXPECT_FALSE(info.meta_error);
  EXPECT_EQ(info.meta->name, "Big Mod");
  EXPECT_EQ(info.meta->version, "2");
  EXPECT_EQ(info.meta->author, "");
  EXPECT_EQ(info.meta->description, "true");
  EXPECT_EQ(info.meta->game, "");
  EXPECT_FALSE(info.version_mismatch);
  EXPECT_EQ(parse(R"({"version":1.0})").meta->version, "1.0");
}

// A text that does not parse, one that is no object and one that is not valid UTF-8 each get their
// own opening words. Metadata stays unset and options stay empty, so callers can tell an error
// from a file with no fields.
TEST(ModJson, BrokenFilesGiveTheirReason) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  const Case cases[] = {
      {"[1, 2]", "mod.json must be a JSON object"},
      {"{} x", "Invalid mod.json: "},
      {"{\"name\": ", "Invalid mod.json: "},
      {"", "Invalid mod.json: "},
      {"{\"name\":\"\xFF\"}", "Cannot read mod.json: "},
  };
  for (const auto& c : cases) {
    auto info = parse(c.text);
    ASSERT_TRUE(info.meta_error) << c.text;
    EXPECT_TRUE(info.meta_error->starts_with(c.error_start)) << *info.meta_error;
    EXPECT_FALSE(info.meta);
    EXPECT_TRUE(info.options.empty());
    EXPECT_FALSE(info.version_mismatch);
  }
  // The JSON library's own prefix is cut from the message before it is shown.
  EXPECT_EQ(parse("{} x").meta_error->find("[json.exception"), std::string::npos);
}

TEST(ModJson, GameVersionMismatch) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"game":" ANY "})", false}, {R"({"game":"*"})", false}, {R"({"game":"3.0.1"})", false},
      {R"({"game":"3.0.2"})", true},  {R"({})", false},           {R"({"game":"3.0.1 "})", false},
  };
  for (const auto& [text, mismatch] : cases) EXPECT_EQ(parse(text).version_mismatch, mismatch) << text;
}

// Keys sort by byte value, so the capital in "Alpha" puts it first. Entries that are not objects
// are skipped, and an option without a label uses its key.
TEST(ModJson, OptionsComeInKeyOrderAndOnlyObjectsCount) {
  auto info = parse(R"({"options":{"zeta":{},"Alpha":{},"beta":{},"text":"skip me"}})");
  std::vector<std::string> keys;
  for (const auto& o : info.options) keys.push_back(o.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_EQ(info.options[0].label, "Alpha");
  EXPECT_TRUE(parse(R"({"options":[{"a":1}]})").options.empty());
}

// The type is compared without case but not trimmed: " toggle" is an unknown type, which becomes a
// select. With no type, the mere presence of "values" makes a select, even when it is null.
TEST(ModJson, OptionKind) {
  struct Case {
    const char* definition;
    const char* kind;
  };
  const Case cases[] = {
      {R"({"type":"Toggle"})", "toggle"}, {R"({"type":"select"})", "select"}, {R"({"type":"radio"})", "select"},
      {R"({})", "toggle"},                {R"({"values":null})", "select"},   {R"({"type":" toggle"})", "select"},
  };
  for (const auto& c : cases) {
    auto info = parse(std::string(R"({"options":{"o":)") + c.definition + "}}");
    EXPECT_EQ(only_option(info).kind, c.kind) << c.definition;
  }
  // With no choices to check against, the default is kept as the value and the path stays empty.
  auto bare = only_option(parse(R"({"options":{"o":{"values":null,"default":"x"}}})"));
  EXPECT_EQ(bare.value, "x");
  EXPECT_TRUE(bare.choices.empty());
  EXPECT_EQ(bare.path, "");
}

// Choices are sorted by id, so "high" comes before "low" although it is written second, and it is
// the value when nothing usable is saved. A saved id that no longer exists falls back the same
// way. Paths are trimmed, hints are not.
TEST(ModJson, SelectValue) {
  const char* definition =
      R"({"options":{"tex":{"label":"Textures","hint":" h ","values":{"low":{"label":"Low","path":" tex/low "},"high":{"path":"tex/high"}}}}})";
  auto first = only_option(parse(definition));
  EXPECT_EQ(first.label, "Textures");
  EXPECT_EQ(first.hint, " h ");
  EXPECT_EQ(first.value, "high");
  EXPECT_EQ(first.path, "tex/high");
  ASSERT_EQ(first.choices.size(), 2u);
  EXPECT_EQ(first.choices[0].label, "high");
  EXPECT_EQ(first.choices[1].label, "Low");
  EXPECT_EQ(first.choices[1].path, "tex/low");

  EXPECT_EQ(only_option(parse(definition, R"({"tex":"low"})")).path, "tex/low");
  EXPECT_EQ(only_option(parse(definition, R"({"tex":"gone"})")).value, "high");
  EXPECT_EQ(only_option(parse(definition, R"({"other":"low"})")).value, "high");

  // A choice may be a bare value instead of an object; its text is then the path, and the id
  // serves as label.
  auto plain = only_option(parse(R"({"options":{"t":{"values":{"4k":"tex/4k","2k":7}}}})"));
  ASSERT_EQ(plain.choices.size(), 2u);
  EXPECT_EQ(plain.choices[0].id, "2k");
  EXPECT_EQ(plain.choices[0].path, "7");
  EXPECT_EQ(plain.choices[1].label, "4k");
  EXPECT_EQ(plain.choices[1].path, "tex/4k");
}

// A saved 0 or false switches off and "1" switches on, but "TRUE" counts as off because the text
// is compared exactly. Null and arrays say nothing, so the default stands. The path is filled in
// either way.
TEST(ModJson, ToggleState) {
  const char* definition = R"({"options":{"hd":{"default":true,"path":" hd "}}})";
  struct Case {
    const char* saved;
    const char* value;
  };
  const Case cases[] = {
      {nullptr, "true"},          {R"({"hd":0})", "false"},     {R"({"hd":"1"})", "true"},
      {R"({"hd":"TRUE"})", "false"}, {R"({"hd":null})", "true"}, {R"({"hd":false})", "false"},
      {R"({"hd":[true]})", "true"},
  };
  for (const auto& c : cases) {
    auto option = only_option(parse(definition, c.saved));
    EXPECT_EQ(option.value, c.value) << (c.saved ? c.saved : "nothing saved");
    EXPECT_EQ(option.path, "hd");
  }
  // The default is read more strictly than a saved choice: the string "true" leaves the option
  // off.
  EXPECT_EQ(only_option(parse(R"({"options":{"hd":{"default":"true"}}})")).value, "false");
}

// The flag belongs to the definition, not to the current state, so it shows before the option is
// switched on. An option with no path is not marked.
TEST(ModJson, UnsafePathsAreMarkedEvenWhenOff) {
  auto option = only_option(parse(R"({"options":{"x":{"path":"../x"}}})"));
  EXPECT_EQ(option.value, "false");
  EXPECT_TRUE(option.unsafe_path);
  EXPECT_FALSE(only_option(parse(R"({"options":{"x":{}}})")).unsafe_path);
}

// Refused are absolute paths, drive prefixes, parent steps, names starting with a dot and control
// characters. Empty parts and a "." in the middle are allowed, but a leading "." is not. Blanks
// around the path are ignored.
TEST(ModJson, SafeLayerPaths) {
  for (const char* good : {"tex/4k", "tex\\4k", "a//b", "a/./b", " a/b ", "a/"})
    EXPECT_TRUE(is_safe_layer_path(good)) << good;
  for (const char* bad : {"", "   ", "/tex", "\\tex", "C:tex", "../x", "a/../b", "./a", ".hidden/x", "a/.git",
                          "a\tb", "a\nb", "a\rb", ".", "//"})
    EXPECT_FALSE(is_safe_layer_path(bad)) << bad;
}

// Null, arrays and objects have no text at all, which differs from an empty string. Blanks are
// kept here; trimming is left to the fields that want it.
TEST(ModJson, ValueText) {
  EXPECT_EQ(json_value_text(SortedJson(true)), "true");
  EXPECT_EQ(json_value_text(SortedJson(12)), "12");
  EXPECT_EQ(json_value_text(SortedJson::parse("1.0")), "1.0");
  EXPECT_EQ(json_value_text(SortedJson::parse("0.1")), "0.1");
  EXPECT_EQ(json_value_text(SortedJson(" s ")), " s ");
  EXPECT_FALSE(json_value_text(SortedJson()));
  EXPECT_FALSE(json_value_text(SortedJson::array()));
  EXPECT_FALSE(json_value_text(SortedJson::object()));
}

// Names, labels and ids are passed on unescaped, so code that displays them has to treat them as
// plain text.
TEST(ModJson, MarkupStaysText) {
  auto info = parse(R"({"name":"<img src=x onerror=alert(1)>","options":{"<b>":{"label":"<script>","values":{"\"q":{"label":"<i>"}}}}})");
  EXPECT_EQ(info.meta->name, "<img src=x onerror=alert(1)>");
  EXPECT_EQ(only_option(info).key, "<b>");
  EXPECT_EQ(only_option(info).label, "<script>");
  EXPECT_EQ(only_option(info).value, "\"q");
}

TEST(ModJson, ReadFromTheModFolder) {
  TempDir dir;
  EXPECT_FALSE(read_mod_json(dir.path(), nullptr).meta);
  EXPECT_FALSE(read_mod_json(dir.path(), nullptr).meta_error);
  fs::create_directories(dir / "mod.json");  // a folder is not the file
  EXPECT_FALSE(read_mod_json(dir.path(), nullptr).meta_error);
  fs::remove(dir / "mod.json");
  write_text(dir / "mod.json", R"({"name":"N"})");
  EXPECT_EQ(read_mod_json(dir.path(), nullptr).meta->name, "N");
}

// Both separators split the path, and blanks, empty parts and "." fall away, which covers the
// spellings that is_safe_layer_path accepts.
TEST(ModJson, LayerFolderJoinsEitherSeparator) {
  EXPECT_EQ(layer_folder("M", "tex\\4k"), fs::path("M") / "tex" / "4k");
  EXPECT_EQ(layer_folder("M", " a//./b/ "), fs::path("M") / "a" / "b");
}

}  // namespace
}  // namespace tavo::mods::testing
