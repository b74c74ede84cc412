#include "mods/mod_state_files.hpp"

#include "ini/ini.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "play/settings_files.hpp"

namespace tavo::mods {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

template <class F>
void for_each_line(std::string_view text, F&& line) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

}  // namespace

// The loop runs one step past the end so that the last piece is taken without a closing comma.
// Blank pieces vanish, while order and duplicates stay: "b, ,a,b," gives b, a, b.
std::vector<std::string> split_mod_list(std::string_view value) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] != ',') continue;
    std::string_view piece = trim_white(value.substr(start, i - start));
    if (!piece.empty()) names.emplace_back(piece);
    start = i + 1;
  }
  return names;
}

// A name comes back unchanged from split_mod_list only if it has no comma and no outer white
// space.
std::string join_mod_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    out += names[i];
  }
  return out;
}

ModsKeys parse_mods_keys(std::string_view bytes) {
  ModsKeys keys;
  // Not only UTF-8: save_mods_state keeps the bytes of a drav.ini in an 8-bit code page and
  // writes its keys there, so they are read back from it too. A name piece that is not UTF-8
  // matches no mod folder.
  const IniDocument doc = ini_parse(bytes);
  keys.order = split_mod_list(ini_get(doc, "mods", "order").value_or(""));
  keys.disabled = split_mod_list(ini_get(doc, "mods", "disabled").value_or(""));
  return keys;
}

std::map<std::string, std::string> names_left_out_of_keys(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> out;
  std::vector<std::string> kept;
  for (const std::string& name : folders) {
    if (name.find(',') != std::string::npos)
      out.emplace(name, "holds a comma");
    else if (has_control_character(name))
      out.emplace(name, "holds a control character");
    else if (trim_white(name).size() != name.size())
      out.emplace(name, "begins or ends with a blank");
    else
      kept.push_back(name);
  }
  if (ini_value_fits(join_mod_list(kept))) return out;
  // Without double quotes the value can always be quoted, so it reads back whole.
  for (const std::string& name : kept)
    if (name.find('"') != std::string::npos)
      out.emplace(name, "holds a double quote, which drav.ini cannot keep beside the other mods' names");
  return out;
}

std::string left_out_warning(std::string_view folder, std::string_view reason) {
  std::string text = fill("drav.ini cannot store this folder's name, which {}: the mod stays enabled and comes after "
                          "the mods in the saved order.",
                          {reason});
  if (!tsv_line(folder, "")) text += " Its cheats and option layers are not stored either.";
  return text + " Rename the folder to change that.";
}

SortedJson parse_mod_choices(std::string_view bytes) {
  SortedJson choices = SortedJson::object();
  if (!valid_utf8(bytes)) return choices;
  while (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  // With exceptions turned off, malformed JSON yields a discarded value, which the next line
  // tests.
  SortedJson doc = SortedJson::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return choices;
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.value().is_object()) choices[it.key()] = std::move(it.value());
  return choices;
}

// The pointer refers into choices, so it must not outlive that object or a change to it.
const SortedJson* choices_of(const SortedJson& choices, const std::string& folder) {
  if (!choices.is_object()) return nullptr;
  auto it = choices.find(folder);
  return it == choices.end() ? nullptr : &*it;
}

std::map<std::string, CheatTitles> parse_enabled_cheats(std::string_view bytes) {
  std::map<std::string, CheatTitles> titles;
  if (!valid_utf8(bytes)) return titles;
  for_each_line(bytes, [&](std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    std::string_view folder = trim_white(line.substr(0, tab));
    // A title with a tab in it (an older file, another tool) is stored in the form it is compared in.
    std::string title = clean_cheat_title(line.substr(tab + 1));
    if (folder.empty() || title.empty()) return;
    titles[std::string(folder)].insert(std::move(title));
  });
  return titles;
}

namespace {

// A state file's bytes; one that cannot be read, or is larger than any real one, reads as empty,
// which every reader takes as "nothing saved".
std::string state_bytes(const fs::path& file, uint64_t limit) {
  auto bytes = read_regular_file(file, limit);
  return bytes ? std::move(*bytes) : std::string();
}

}  // namespace

SavedModState read_saved_state(const fs::path& play_dir) {
  settle_settings_files(play_dir);
  const fs::path mods = play_dir / "mods";
  SavedModState saved;
  // drav.ini is read as the settings commands read it, whatever its size.
  saved.keys = parse_mods_keys(state_bytes(play_dir / "drav.ini", UINT64_MAX));
  saved.choices = parse_mod_choices(state_bytes(mods / std::string(kChoicesFile), kStateFileLimit));
  saved.cheats = parse_enabled_cheats(state_bytes(mods / std::string(kCheatsFile), kStateFileLimit));
  return saved;
}

std::string mod_choices_text(const SortedJson& choices) {
  return choices.dump(2, ' ', false, SortedJson::error_handler_t::replace) + "\n";
}

std::optional<std::string> tsv_line(std::string_view folder, std::string_view value) {
  if (folder.find_first_of("\t\r\n") != std::string_view::npos) return std::nullopt;
  std::string line;
  // Without the leading space, parse_enabled_cheats would skip the line as a comment; it trims the
  // space off again when reading.
  if (folder.starts_with('#')) line += ' ';
  line += folder;
  line += '\t';
  line += value;
  line += '\n';
  return line;
}

}  // namespace tavo::mods
