/*
 * Reads language packs from disk, checks them and hands them out as JSON through two commands.
 * Text goes through the same steps for both: a bounded file read, a UTF-8 check, a depth check,
 * the JSON parse, then the choice of code, name and strings. The listing parses each candidate
 * file in full and keeps just code and name, while a single read returns the whole table. Nothing
 * is kept between calls, so the functions share no state and can be called in any order.
 */
#include "main/locales.hpp"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/json_read.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// The file's name part before the extension, when it is valid Unicode.
std::optional<std::string> stem_text(const fs::path& file) {
  auto stem = path_to_utf8(file.stem());
  // Without a stem the parser can neither fall back on the file name for the code nor compare the
  // two.
  if (!stem || stem->empty()) return std::nullopt;
  return stem;
}

// A pack is a table of strings; a file much larger than any language needs is not one.
constexpr uint64_t kMaxPackBytes = 8u << 20;

Result<std::string> read_utf8_file(const fs::path& file) {
  // Only a regular file: a pipe in the folder would block every listing.
  auto text = read_regular_file(file, kMaxPackBytes);
  if (!text) return std::move(text).take_error();
  if (!valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// With no dot, slash or backslash among them, a code made of these stays a single name inside the
// folder: "pt-BR" passes, "../x" fails at its first character.
bool is_code_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

Result<Json> parse_locale_pack(const fs::path& file) {
  auto text = read_utf8_file(file);
  if (!text) return std::move(text).take_error();
  return parse_locale_text(*text, stem_text(file));
}

Result<Json> parse_locale_text(std::string_view body, const std::optional<std::string>& stem) {
  while (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // Nesting is measured on the raw text, so a value that is too deep is refused before the parser
  // builds it.
  if (!json_read::json_depth_within(body))
    return fail(fill("not JSON: the value nests deeper than {} levels", {std::to_string(json_read::kMaxJsonDepth)}));

  // The sorted JSON type gives byte order of the keys, and the last of two equal keys wins.
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(fill("not JSON: {}", {json_read::parse_message(e)}));
  }

  // A "code" that is not a string, such as 5, counts as missing and the stem takes its place.
  std::string code;
  if (value.is_object() && value.contains("code") && value["code"].is_string())
    code = value["code"].get<std::string>();
  else if (stem)
    code = *stem;
  else
    return fail("no code");
  // Case may differ, and the pack's own spelling is the one kept: "DE.json" holding the code "de"
  // is listed as "de".
  if (stem && !equals_ignoring_ascii_case(code, *stem))
    return fail(fill("code \"{}\" does not match the file name \"{}.json\"", {code, *stem}));

  std::string name = code;
  if (value.is_object() && value.contains("name") && value["name"].is_string()) name = value["name"].get<std::string>();

  if (!value.is_object() || !value.contains("strings") || !value["strings"].is_object()) return fail("no strings");
  Json strings = Json::object();
  // Entries that are not strings are dropped one by one: {"a": "x", "b": 3} keeps "a". A pack left
  // with none fails like one without the table.
  for (const auto& [key, text_value] : value["strings"].items())
    if (text_value.is_string()) strings[key] = text_value.get<std::string>();
  if (strings.empty()) return fail("no strings");

  Json table = Json::object();
  table["code"] = code;
  table["name"] = name;
  table["strings"] = std::move(strings);
  return table;
}

Json list_locales(const fs::path& folder) {
  struct Entry {
    std::string code;
    std::string name;
  };
  std::vector<Entry> packs;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, not an error.
  fs::directory_iterator it(folder, ec);
  if (!ec) {
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path& file = it->path();
      const auto file_name = path_to_utf8(file.filename());
      if (!file_name || file.extension() != ".json") continue;
      // This exclusion belongs to the listing; read_locale makes no such test.
      if (equals_ignoring_ascii_case(*file_name, "template.json")) continue;
      auto pack = parse_locale_pack(file);
      if (!pack) {
        std::cerr << fill("[locale] skipping {}: {}", {platform::path_text(file), pack.error()}) << std::endl;
        continue;
      }
      packs.push_back({(*pack)["code"].get<std::string>(), (*pack)["name"].get<std::string>()});
    }
  }
  // Equal codes keep the order in which the system listed their files, which decides the one that
  // survives below.
  std::stable_sort(packs.begin(), packs.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
  Json list = Json::array();
  for (size_t i = 0; i < packs.size(); ++i) {
    // Sorting has put equal codes side by side, so one look back is enough. The comparison is
    // exact: "DE" and "de" would both stay.
    if (i > 0 && packs[i].code == packs[i - 1].code) continue;
    list.push_back(Json{{"code", packs[i].code}, {"name", packs[i].name}});
  }
  return list;
}

Result<Json> read_locale(std::string_view code, const fs::path& folder) {
  // The empty code needs its own test, because all_of is true for an empty range and the file
  // would be ".json".
  if (code.empty() || !std::all_of(code.begin(), code.end(), is_code_character))
    return fail(fill("not a language code: {}", {code}));
  return parse_locale_pack(folder / (std::string(code) + ".json"));
}

void register_locale_commands(CommandTable& table) {
  table.add({"list_locales", Runs::ui, [](App&, const Args&) -> Result<Json> {
               return list_locales(locales_dir());
             }});
  table.add({"read_locale", Runs::ui, [](App&, const Args& args) -> Result<Json> {
               auto code = args.text("code");
               if (!code) return std::move(code).take_error();
               return read_locale(*code, locales_dir());
             }});
}

}  // namespace tavo
