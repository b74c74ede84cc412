/*
 * Turns a mod's mod.json into display fields and options whose values are already settled against
 * the user's saved choices. read_mod_json reads the file within its size limit and hands the bytes
 * to parse_mod_json, which tests the encoding, parses, and passes the objects under "options" to
 * read_option, where the select or the toggle rule picks the value and layer path. Errors travel
 * inside the result as meta_error. is_safe_layer_path, which the save uses too, judges a path, and
 * layer_folder turns a judged one into a folder.
 */
#include "mods/mod_json.hpp"

#include "main/json_read.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"

namespace tavo::mods {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The game version mods are made for, and the words that mean any.
bool fits_game(std::string_view game) {
  // A mod.json without "game" arrives here as empty text and fits. The version is compared as
  // exact text, so "3.0.1" fits while "3.0" and "v3.0.1" do not.
  return game.empty() || game == "*" || game == "3.0.1" || equals_ignoring_ascii_case(game, "any");
}

ModJsonInfo failed(std::string text) {
  ModJsonInfo info;
  info.meta_error = std::move(text);
  return info;
}

// Null when the name is missing or `object` is not an object. A member that holds JSON null still
// gives a pointer. The pointer leads into `object`, so it must not outlive it.
const SortedJson* member(const SortedJson& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> member_text(const SortedJson& object, std::string_view name) {
  const SortedJson* value = member(object, name);
  return value ? json_value_text(*value) : std::nullopt;
}

std::string trimmed(std::string_view text) { return std::string(trim_white(text)); }

// Calls `piece` with every component of a layer path: empty pieces left out.
template <class F>
void for_each_piece(std::string_view text, F&& piece) {
  size_t start = 0;
  // Runs one step past the last character, so the final piece is handed over without a separator
  // after it: "a//b" gives "a", then "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    if (i > start) piece(text.substr(start, i - start));
    start = i + 1;
  }
}

std::vector<ModOptionChoice> select_choices(const SortedJson& definition) {
  std::vector<ModOptionChoice> choices;
  const SortedJson* values = member(definition, "values");
  if (!values || !values->is_object()) return choices;
  for (auto it = values->begin(); it != values->end(); ++it) {
    // The label starts as the id and stays so unless the definition gives text that is not empty.
    ModOptionChoice choice{it.key(), it.key(), ""};
    const SortedJson& v = it.value();
    if (v.is_object()) {
      if (auto label = member_text(v, "label"); label && !label->empty()) choice.label = *label;
      choice.path = trimmed(member_text(v, "path").value_or(""));
    } else {
      // Short form: the value is the path itself, so "hd": "layers/hd" gives id and label "hd"
      // with path "layers/hd".
      choice.path = trimmed(json_value_text(v).value_or(""));
    }
    choices.push_back(std::move(choice));
  }
  return choices;
}

// Later sources win: the first choice stands in when there is no default, and a saved value
// replaces either. The result is then checked against the choices, since the mod may have changed
// after the user chose.
void resolve_select(ModOption& option, const SortedJson& definition, const SortedJson* saved) {
  option.kind = "select";
  option.choices = select_choices(definition);
  if (auto preset = member_text(definition, "default"))
    option.value = *preset;
  else if (!option.choices.empty())
    option.value = option.choices.front().id;
  if (saved)
    if (auto text = json_value_text(*saved)) option.value = *text;
  // Without choices the value stays as given and the path stays empty, so the option adds no
  // layer.
  if (option.choices.empty()) return;
  const ModOptionChoice* chosen = nullptr;
  for (const auto& choice : option.choices)
    if (choice.id == option.value) chosen = &choice;
  // An id that is not among the choices falls back to the first one; the default is not tried
  // again. With choices "a" and "b", default "b" and saved "c", the value becomes "a".
  if (!chosen) {
    chosen = &option.choices.front();
    option.value = chosen->id;
  }
  option.path = chosen->path;
}

void resolve_toggle(ModOption& option, const SortedJson& definition, const SortedJson* saved) {
  option.kind = "toggle";
  const SortedJson* preset = member(definition, "default");
  // The default counts just as a real boolean, while a saved value may also be text or a number:
  // saved 1 or "true" turns the toggle on, "yes" turns it off, and null keeps the default.
  bool on = preset && preset->is_boolean() && preset->get<bool>();
  if (saved) {
    if (saved->is_boolean()) {
      on = saved->get<bool>();
    } else if (auto text = json_value_text(*saved)) {
      on = *text == "1" || *text == "true";
    }
  }
  option.value = on ? "true" : "false";
  // Set for a toggle that is off as well; callers must ask active() before using the path.
  option.path = trimmed(member_text(definition, "path").value_or(""));
}

ModOption read_option(const std::string& key, const SortedJson& definition, const SortedJson* saved_choices) {
  ModOption option;
  option.key = key;
  auto label = member_text(definition, "label");
  option.label = label && !label->empty() ? *label : key;
  option.hint = member_text(definition, "hint").value_or("");
  const std::string type = ascii_lower(member_text(definition, "type").value_or(""));
  const SortedJson* saved = saved_choices && saved_choices->is_object() ? member(*saved_choices, key) : nullptr;
  // Without a type, having "values" makes it a select. With one, anything but "toggle" in any
  // ASCII case is a select, even a word not known here.
  const bool select = type.empty() ? member(definition, "values") != nullptr : type != "toggle";
  if (select)
    resolve_select(option, definition, saved);
  else
    resolve_toggle(option, definition, saved);
  // An unsafe option stays in the list and is marked. An empty path is not marked, though
  // is_safe_layer_path refuses it, because it names no layer at all.
  option.unsafe_path = !option.path.empty() && !is_safe_layer_path(option.path);
  return option;
}

}  // namespace

std::optional<std::string> json_value_text(const SortedJson& value) {
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_string()) return value.get<std::string>();
  // Numbers keep their JSON form: 1 gives "1" but 1.0 gives "1.0", which does not match a choice
  // with the id "1".
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

std::string json_field_text(const SortedJson& object, std::string_view name) {
  return trimmed(member_text(object, name).value_or(""));
}

bool contains_cr(std::string_view text) { return text.find('\r') != std::string_view::npos; }

bool is_safe_layer_path(std::string_view text) {
  text = trim_white(text);
  if (text.empty() || text.front() == '/' || text.front() == '\\') return false;
  // A ':' can name a drive on Windows, and a tab or line break would break up the tab-separated
  // line the save writes for the path.
  if (text.find_first_of(":\t\n") != std::string_view::npos || contains_cr(text)) return false;
  if (path_from_utf8(text).is_absolute()) return false;
  bool safe = true;
  size_t pieces = 0, components = 0;
  for_each_piece(text, [&](std::string_view piece) {
    // A "." is passed over after the first piece but refused as the first: "layers/./hd" is
    // accepted, "./hd" and "layers/../hd" are not.
    const bool first = pieces++ == 0;
    if (piece == "." && !first) return;
    if (piece.front() == '.') safe = false;  // ".", ".." and hidden names
    ++components;
  });
  return safe && components > 0;
}

// Drops "." pieces but joins ".." like a name, so the path must have passed is_safe_layer_path
// first.
fs::path layer_folder(const fs::path& mod_folder, std::string_view path) {
  fs::path folder = mod_folder;
  for_each_piece(trim_white(path), [&](std::string_view piece) {
    if (piece != ".") folder /= path_from_utf8(piece);
  });
  return folder;
}

ModJsonInfo parse_mod_json(std::string_view bytes, const SortedJson* saved) {
  if (!valid_utf8(bytes)) return failed("Cannot read mod.json: stream did not contain valid UTF-8");
  while (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  SortedJson doc;
  try {
    doc = SortedJson::parse(bytes);
  } catch (const SortedJson::exception& e) {
    return failed("Invalid mod.json: " + json_read::parse_message(e));
  }
  // Valid JSON such as [] or 5 ends here; the member walk below needs an object.
  if (!doc.is_object()) return failed("mod.json must be a JSON object");

  ModJsonInfo info;
  ModMeta meta;
  meta.name = json_field_text(doc, "name");
  meta.version = json_field_text(doc, "version");
  meta.game = json_field_text(doc, "game");
  meta.author = json_field_text(doc, "author");
  meta.description = json_field_text(doc, "description");
  info.version_mismatch = !fits_game(meta.game);
  info.meta = std::move(meta);
  // Options that are not an object, and entries in them that are not objects, are left out without
  // an error, so the display fields still show.
  if (const SortedJson* options = member(doc, "options"); options && options->is_object()) {
    for (auto it = options->begin(); it != options->end(); ++it)
      if (it.value().is_object()) info.options.push_back(read_option(it.key(), it.value(), saved));
  }
  return info;
}

ModJsonInfo read_mod_json(const fs::path& mod_folder, const SortedJson* saved) {
  const fs::path file = mod_folder / "mod.json";
  // Neither meta nor meta_error is set here, which tells a mod without a mod.json from one whose
  // file is broken.
  if (!is_file(file)) return {};
  auto bytes = read_regular_file(file, kModTextFileLimit);
  if (!bytes) return failed("Cannot read mod.json: " + bytes.error());
  return parse_mod_json(*bytes, saved);
}

}  // namespace tavo::mods
