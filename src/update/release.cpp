/*
 * Turns release JSON into Release records and picks the one to offer. An answer from the hosting
 * service goes through parse_release_list, which hands a list to newest_release or a single object
 * to parse_release; wrong or absent fields there become empty values instead of errors. A record
 * coming back as a command argument goes through read_release_argument instead, which is strict
 * and reports the first problem. Versions are compared as three numbers by way of parse_version,
 * and nothing here keeps state between calls.
 */
#include "update/release.hpp"

#include <array>
#include <exception>

#include "main/json_read.hpp"
#include "main/utf8_text.hpp"

namespace tavo::update {
namespace {

// A non-object, an absent key and a value of another type all give the same empty string, so
// callers cannot tell these cases apart and need no checks of their own.
std::string text_or_empty(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Strips every leading v, not just one: "vV1.2" becomes "1.2".
std::string without_leading_v(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == 'v' || text[start] == 'V')) ++start;
  return std::string(text.substr(start));
}

std::string crlf_to_lf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; a lone one stays, so
    // "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The leading run of digits as a 64-bit number; none without a digit or beyond the range.
std::optional<uint64_t> leading_number(std::string_view part) {
  size_t end = 0;
  while (end < part.size() && part[end] >= '0' && part[end] <= '9') ++end;
  if (end == 0) return std::nullopt;
  return parse_decimal_u64(part.substr(0, end));
}

// Named after the repository ("tavo-do2-recomp-...") or the packaging job, a zip, no sources.
bool is_package_asset_name(std::string_view name) {
  // Takes what follows the last slash. Without a slash, rfind gives npos, adding 1 wraps to 0, and
  // the whole text is used.
  const std::string_view repo = kReleaseRepository.substr(kReleaseRepository.rfind('/') + 1);
  const std::string prefix = std::string(repo) + "-";
  if (!name.ends_with(".zip")) return false;
  if (name.find("-src") != std::string_view::npos) return false;
  return name.starts_with(prefix) || name.starts_with("ZQ4-package-dist-");
}

// The first matching asset in the order of the array wins. The pointer refers into `release`, so
// it must not outlive that object.
const Json* package_asset(const Json& release) {
  auto assets = release.find("assets");
  if (assets == release.end() || !assets->is_array()) return nullptr;
  for (const Json& asset : *assets) {
    if (!asset.is_object()) continue;
    auto name = asset.find("name");
    if (name != asset.end() && name->is_string() && is_package_asset_name(name->get_ref<const std::string&>()))
      return &asset;
  }
  return nullptr;
}

uint64_t size_or_zero(const Json& asset) {
  auto size = asset.find("size");
  if (size == asset.end()) return 0;
  if (size->is_number_unsigned()) return size->get<uint64_t>();
  // A number held as signed is accepted when it is not negative, so the result does not depend on
  // how the JSON value stores its integer.
  if (size->is_number_integer() && size->get<int64_t>() >= 0) return static_cast<uint64_t>(size->get<int64_t>());
  return 0;  // negative, fractional or not a number
}

// The download check compares digests as text, hence the lower case. A digest of another algorithm
// gives an empty string, the same as no digest at all.
std::string sha256_of_digest(const Json& asset) {
  const std::string digest = text_or_empty(asset, "digest");
  constexpr std::string_view prefix = "sha256:";
  if (!digest.starts_with(prefix)) return {};
  return ascii_lower(std::string_view(digest).substr(prefix.size()));
}

// An element that is no object counts as no draft here; newest_release still skips it, because
// parse_release leaves its version empty.
bool is_draft(const Json& element) {
  if (!element.is_object()) return false;
  auto draft = element.find("draft");
  return draft != element.end() && draft->is_boolean() && draft->get<bool>();
}

// The first usable release stays unless a later one parses and is greater.
Result<Release> newest_release(const Json& list) {
  std::optional<Release> best;
  std::optional<Version> best_version;
  for (const Json& element : list) {
    if (is_draft(element)) continue;
    Release release = parse_release(element);
    if (release.version.empty()) continue;
    auto version = parse_version(release.version);
    if (!best) {
      best = std::move(release);
      best_version = version;
      continue;
    }
    // A tag that is no version can be the fallback when it comes first, but it never displaces a
    // release already chosen.
    if (!version) continue;
    // Any readable version beats a best one without a version, and equal versions keep the earlier
    // entry. For the tags "nightly", "v1.2.0", "v1.10.0" the choice moves along the list to
    // "v1.10.0", since 10 > 2 as numbers.
    if (!best_version || *version > *best_version) {
      best = std::move(release);
      best_version = version;
    }
  }
  if (!best) return fail("GitHub has no published releases yet.");
  return std::move(*best);
}

}  // namespace

// Writes the same eight keys that read_release_argument demands, so a record sent out can be
// handed back unchanged. A key renamed here has to be renamed there too.
Json to_json(const Release& r) {
  return Json{{"version", r.version},       {"name", r.name},           {"notes", r.notes},
              {"page", r.page},             {"asset_name", r.asset_name}, {"asset_url", r.asset_url},
              {"size", r.size},             {"sha256", r.sha256}};
}

Result<Release> read_release_argument(const Json& value) {
  Release release;
  struct TextField {
    const char* key;
    std::string Release::*field;
  };
  static constexpr std::array<TextField, 7> kTexts = {{{"version", &Release::version},
                                                       {"name", &Release::name},
                                                       {"notes", &Release::notes},
                                                       {"page", &Release::page},
                                                       {"asset_name", &Release::asset_name},
                                                       {"asset_url", &Release::asset_url},
                                                       {"sha256", &Release::sha256}}};
  // Slots 0 to 6 follow the order of kTexts and slot 7 is `size`; a new text field shifts that
  // last slot and the array's length.
  std::array<bool, 8> seen{};  // the seven texts, then size
  Status read = json_read::members(value, "struct Release", [&](const std::string& key, const Json& v) -> Status {
    for (size_t i = 0; i < kTexts.size(); ++i) {
      if (key != kTexts[i].key) continue;
      auto text = json_read::text(v);
      if (!text) return fail(text.error() + " for key `" + key + "` of struct Release");
      release.*kTexts[i].field = std::move(*text);
      seen[i] = true;
      return {};
    }
    if (key == "size") {
      auto size = json_read::u64(v);
      if (!size) return fail(size.error() + " for key `size` of struct Release");
      release.size = *size;
      seen[7] = true;
    }
    return {};  // other keys are skipped with their value
  });
  if (!read) return std::move(read).take_error();
  // Runs only after every member was read without error, so a value of the wrong type is reported
  // before a missing key. Of several missing keys, the first in table order is named.
  for (size_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) return fail(std::string("missing field `") + (i < kTexts.size() ? kTexts[i].key : "size") + "`");
  return release;
}

std::optional<Version> parse_version(std::string_view text) {
  const std::string rest = without_leading_v(trim_white(text));
  std::array<std::optional<uint64_t>, 3> parts;
  size_t start = 0;
  // For "1.4" the first pass takes "1" and sets start to 2; the second finds no dot, takes "4" and
  // sets start to 4, past the length of 3, which ends the loop with the third part unset. Anything
  // after a third dot is ignored.
  for (size_t i = 0; i < parts.size() && start <= rest.size(); ++i) {
    size_t dot = rest.find('.', start);
    if (dot == std::string::npos) dot = rest.size();
    parts[i] = leading_number(std::string_view(rest).substr(start, dot - start));
    start = dot + 1;
  }
  // Only the first number is required. An unreadable later part counts as 0, so "1.x.3" gives (1,
  // 0, 3).
  if (!parts[0]) return std::nullopt;
  return Version{*parts[0], parts[1].value_or(0), parts[2].value_or(0)};
}

Release parse_release(const Json& object) {
  Release release;
  const std::string tag = text_or_empty(object, "tag_name");
  release.version = without_leading_v(tag);
  const std::string name = text_or_empty(object, "name");
  // The fallback is the raw tag, so a leading v that `version` has lost still shows in the name.
  release.name = name.empty() ? tag : name;
  release.notes = crlf_to_lf(text_or_empty(object, "body"));
  release.page = text_or_empty(object, "html_url");
  // A non-object has left every field empty by now; leaving here keeps the asset search to real
  // objects.
  if (!object.is_object()) return release;
  if (const Json* asset = package_asset(object)) {
    release.asset_name = text_or_empty(*asset, "name");
    release.asset_url = text_or_empty(*asset, "browser_download_url");
    release.size = size_or_zero(*asset);
    release.sha256 = sha256_of_digest(*asset);
  }
  return release;
}

Result<Release> parse_release_list(std::string_view answer) {
  Json document;
  try {
    document = Json::parse(answer.begin(), answer.end());
  } catch (const std::exception& e) {
    return fail("GitHub sent an unexpected answer: " + utf8_lossy(e.what()));
  }
  if (document.is_array()) return newest_release(document);
  if (document.is_object()) {
    auto tag = document.find("tag_name");
    // Without a text tag_name an object is not taken for a release, so a JSON error message from
    // the service ends in the failure below. A single release gets no draft check, unlike the
    // entries of a list.
    if (tag != document.end() && tag->is_string()) return parse_release(document);
  }
  return fail("GitHub sent an unexpected release list.");
}

}  // namespace tavo::update
