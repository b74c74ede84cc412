/*
 * Checks without a network how release data is read: version texts, one release, a list of
 * releases and a Release passed back as an argument, and then the comparison that decides whether
 * a release is newer. The JSON helpers build complete objects whose single fields a case can
 * override, so a row shows just what departs from the norm. Reading one release forgives missing
 * or odd fields, while the list and argument readers report errors as text that the tests compare.
 */
#include "update/release.hpp"

#include <gtest/gtest.h>

#include "support/fake_env.hpp"
#include "update/release_check.hpp"

namespace tavo::update {
namespace {

// 64 characters, the length of a SHA-256 digest in hex. The parentheses matter: with braces this
// would be a string of the two characters 64 and 'a'.
const std::string kDigest(64, 'a');

// An asset that qualifies in every field; `extra` is applied last, so {{"size", -1}} replaces the
// 1000.
Json asset(const std::string& name, Json extra = Json::object()) {
  Json a = {{"name", name}, {"browser_download_url", "https://example.test/" + name}, {"size", 1000},
            {"digest", "sha256:" + kDigest}};
  for (auto& [key, value] : extra.items()) a[key] = value;
  return a;
}

// `extra` can replace a field or add one, such as `prerelease`, but cannot take one away; a case
// that needs a field missing erases it from the result.
Json release_object(const std::string& tag, Json assets = Json::array(), Json extra = Json::object()) {
  Json r = {{"tag_name", tag}, {"name", "Release " + tag}, {"body", "notes"}, {"html_url", "https://example.test/r"},
            {"draft", false}, {"assets", std::move(assets)}};
  for (auto& [key, value] : extra.items()) r[key] = value;
  return r;
}

TEST(ParseVersion, Cases) {
  struct Case {
    const char* text;
    std::optional<Version> version;
  };
  // The first part must be a number that fits 64 bits, or there is no version at all. A later part
  // that is missing, not a number or too large counts as 0, and a fourth part is ignored.
  // 18446744073709551615 is the largest 64-bit value: one more gives no version in first place,
  // but only a 0 in second place.
  const Case cases[] = {
      {"1.2.3-beta", Version{1, 2, 3}},
      {"  v1.4 ", Version{1, 4, 0}},
      {"2.0-rc1", Version{2, 0, 0}},
      {"Vv3", Version{3, 0, 0}},
      {"1.x.7", Version{1, 0, 7}},
      {"1.2.3.4", Version{1, 2, 3}},
      {"18446744073709551615.1", Version{18446744073709551615ull, 1, 0}},
      {"18446744073709551616", std::nullopt},
      {"1.18446744073709551616", Version{1, 0, 0}},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {".5", std::nullopt},
      {"v", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
}

TEST(ParseRelease, TakesTheFieldsAndTheFirstPackageAsset) {
  // The first three are passed over: the source archive, one that is not a zip, and one whose
  // ending is in upper case. The last two both qualify, and the earlier of them wins.
  Json assets = Json::array({asset("tavo-do2-recomp-src.zip"), asset("tavo-do2-recomp-1.0.tar.gz"),
                             asset("ZQ4-package-dist-win.ZIP"), asset("ZQ4-package-dist-win.zip"),
                             asset("tavo-do2-recomp-win.zip")});
  Json r = release_object("v1.2.0", assets, {{"body", "a\r\nb\rc"}});
  const Release release = parse_release(r);
  EXPECT_EQ(release.version, "1.2.0");
  EXPECT_EQ(release.name, "Release v1.2.0");
  // A \r\n pair becomes \n, while a \r on its own stays.
  EXPECT_EQ(release.notes, "a\nb\rc");
  EXPECT_EQ(release.page, "https://example.test/r");
  EXPECT_EQ(release.asset_name, "ZQ4-package-dist-win.zip");
  EXPECT_EQ(release.asset_url, "https://example.test/ZQ4-package-dist-win.zip");
  EXPECT_EQ(release.size, 1000u);
  EXPECT_EQ(release.sha256, kDigest);
}

TEST(ParseRelease, AssetFieldsThatDoNotQualify) {
  struct Case {
    const char* what;
    Json asset;
    uint64_t size;
    std::string sha256;
  };
  // A size that is negative or fractional reads as 0 and leaves the digest beside it untouched.
  // The `sha256:` prefix has to be in lower case, but the digits after it are lowered, so
  // "sha256:ABC" gives "abc".
  const Case cases[] = {
      {"negative size", asset("tavo-do2-recomp-x.zip", {{"size", -1}}), 0, kDigest},
      {"fractional size", asset("tavo-do2-recomp-x.zip", {{"size", 1.5}}), 0, kDigest},
      {"upper-case digest prefix", asset("tavo-do2-recomp-x.zip", {{"digest", "SHA256:ABC"}}), 1000, ""},
      {"upper-case digest", asset("tavo-do2-recomp-x.zip", {{"digest", "sha256:ABC"}}), 1000, "abc"},
      {"digest not a text", asset("tavo-do2-recomp-x.zip", {{"digest", 5}}), 1000, ""},
  };
  for (const auto& c : cases) {
    const Release release = parse_release(release_object("1.0", Json::array({c.asset})));
    EXPECT_EQ(release.size, c.size) << c.what;
    EXPECT_EQ(release.sha256, c.sha256) << c.what;
  }
}

// parse_release has no error to return, so a field that is absent or of the wrong type leaves its
// member empty or 0, and a value that is no object at all gives a default Release.
TEST(ParseRelease, MissingFieldsGiveEmptyValues) {
  Json bare = {{"tag_name", "v2"}, {"assets", "not a list"}};
  Release release = parse_release(bare);
  EXPECT_EQ(release.version, "2");
  EXPECT_EQ(release.name, "v2");  // no name: the tag itself
  EXPECT_EQ(release.notes, "");
  EXPECT_EQ(release.asset_name, "");
  EXPECT_EQ(release.size, 0u);
  Json url_not_text = release_object("1", Json::array({asset("tavo-do2-recomp-a.zip", {{"browser_download_url", 3}})}));
  EXPECT_EQ(parse_release(url_not_text).asset_url, "");
  EXPECT_EQ(parse_release(Json(5)), Release{});
}

TEST(ParseReleaseList, ChoosesTheNewestPublishedRelease) {
  struct Case {
    const char* what;
    Json list;
    std::string version;  // empty: the error below
    std::string error;
  };
  Json no_name_120 = release_object("v1.2.0");
  no_name_120.erase("name");
  // In a list, drafts and entries without a tag drop out first. The first one left starts as the
  // best, and a later one replaces it only if its tag parses and is greater, or if the best one's
  // tag does not parse: 0.9.0 gives way to v1.3.0, which then holds against 1.2.9. An object
  // instead of a list is taken as it is, so the draft check does not apply to it.
  const Case cases[] = {
      {"greatest wins", Json::array({release_object("0.9.0"), release_object("v1.3.0"), release_object("1.2.9")}), "1.3.0", ""},
      {"equal versions keep the first", Json::array({no_name_120, release_object("1.2")}), "1.2.0", ""},
      {"drafts are skipped",
       Json::array({release_object("9.0", Json::array(), {{"draft", true}}), release_object("1.0")}), "1.0", ""},
      {"pre-releases count", Json::array({release_object("1.0"), release_object("2.0", Json::array(), {{"prerelease", true}})}),
       "2.0", ""},
      {"an unparsable first tag stays when nothing later parses",
       Json::array({release_object("nightly"), release_object("later")}), "nightly", ""},
      {"an unparsable tag later is skipped", Json::array({release_object("1.0"), release_object("nightly")}), "1.0", ""},
      {"a later parsable tag replaces an unparsable first", Json::array({release_object("nightly"), release_object("0.1")}),
       "0.1", ""},
      {"no tag is skipped", Json::array({Json{{"name", "x"}}, release_object("1.0")}), "1.0", ""},
      {"only drafts", Json::array({release_object("1.0", Json::array(), {{"draft", true}})}), "",
       "GitHub has no published releases yet."},
      {"empty list", Json::array(), "", "GitHub has no published releases yet."},
      {"a single object, even a draft", release_object("v3.1", Json::array(), {{"draft", true}}), "3.1", ""},
      {"an object without a tag", Json{{"message", "Not Found"}}, "", "GitHub sent an unexpected release list."},
      {"a number", Json(7), "", "GitHub sent an unexpected release list."},
  };
  for (const auto& c : cases) {
    auto release = parse_release_list(compact(c.list));
    if (c.version.empty()) {
      ASSERT_FALSE(release) << c.what;
      EXPECT_EQ(release.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(release) << c.what << ": " << release.error();
      EXPECT_EQ(release->version, c.version) << c.what;
    }
  }
  // 1.2 reads as 1.2.0, so the two are equal. The first has no name and goes by its tag; had the
  // second been kept, the name would be "Release 1.2".
  auto equal = parse_release_list(compact(Json::array({no_name_120, release_object("1.2")})));
  EXPECT_EQ(equal->name, "v1.2.0");
}

TEST(ParseReleaseList, AnAnswerThatIsNotJson) {
  auto release = parse_release_list("<html>rate limited</html>");
  ASSERT_FALSE(release);
  EXPECT_TRUE(release.error().starts_with("GitHub sent an unexpected answer: ")) << release.error();
  // The parser's own message has to follow the prefix, so that the reason is not lost.
  EXPECT_NE(release.error().find("parse error"), std::string::npos) << release.error();
}

TEST(ReadReleaseArgument, NeedsAllEightKeys) {
  // Unlike parse_release, this reader fills in nothing: an absent key or a wrong type is an error
  // that names the key.
  const Release full{"1.0", "n", "notes", "p", "a.zip", "https://x/a.zip", 5, kDigest};
  auto back = read_release_argument(to_json(full));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full);
  // A round trip alone would still pass if a key were renamed in both directions; the exact text
  // fixes the key names and their order.
  EXPECT_EQ(compact(to_json(full)),
            R"({"version":"1.0","name":"n","notes":"notes","page":"p","asset_name":"a.zip","asset_url":"https://x/a.zip","size":5,"sha256":")" +
                kDigest + R"("})");

  Json missing = to_json(full);
  missing.erase("sha256");
  EXPECT_EQ(read_release_argument(missing).error(), "missing field `sha256`");
  Json negative = to_json(full);
  negative["size"] = -1;
  // -1 is an integer outside the range, hence "invalid value"; 1.5 below is the wrong kind of
  // number, hence "invalid type".
  EXPECT_EQ(read_release_argument(negative).error(),
            "invalid value: integer `-1`, expected u64 for key `size` of struct Release");
  Json fraction = to_json(full);
  fraction["size"] = 1.5;
  EXPECT_EQ(read_release_argument(fraction).error(),
            "invalid type: floating point `1.5`, expected u64 for key `size` of struct Release");
  Json wrong = to_json(full);
  wrong["version"] = 1;
  EXPECT_EQ(read_release_argument(wrong).error(),
            "invalid type: integer `1`, expected a string for key `version` of struct Release");
  EXPECT_EQ(read_release_argument(Json("x")).error(), "invalid type: string \"x\", expected struct Release");
}

// The variable's text comes back exactly as set, with its blanks and its v, because parsing only
// decides whether it counts. "soon" does not parse, so the built-in version stays.
TEST(CurrentVersion, PretendVersionOnlyWhenItParses) {
  EXPECT_EQ(current_version(testing::fake_env({})), "0.1.4");
  EXPECT_EQ(current_version(testing::fake_env({{"PYLK_LAUNCHER_PRETEND_VERSION", " v0.0.1 "}})), " v0.0.1 ");
  EXPECT_EQ(current_version(testing::fake_env({{"PYLK_LAUNCHER_PRETEND_VERSION", "soon"}})), "0.1.4");
}

// 0.3 reads as 0.3.0, which is above 0.2.0, so nothing newer is offered. A release tagged
// "nightly" has no version to compare and is not newer even than 0.0.1.
TEST(UpdateCheckFor, NewerOnlyWhenBothVersionsParseAndTheReleaseIsGreater) {
  Release release;
  release.version = "0.2.0";
  EXPECT_TRUE(update_check_for("0.1.4", release, true).newer);
  EXPECT_FALSE(update_check_for("0.2.0", release, true).newer);
  EXPECT_FALSE(update_check_for("0.3", release, true).newer);
  release.version = "nightly";
  EXPECT_FALSE(update_check_for("0.0.1", release, true).newer);
  const UpdateCheck check = update_check_for("0.0.1", release, false);
  // 38 is the length of the expected start. Together with the check of the end, this fixes the
  // order of the outer keys without spelling out the release between them.
  EXPECT_EQ(compact(to_json(check)).substr(0, 38), R"({"current":"0.0.1","latest":{"version")");
  EXPECT_TRUE(compact(to_json(check)).ends_with(R"(,"newer":false,"package":false})"));
}

}  // namespace
}  // namespace tavo::update
