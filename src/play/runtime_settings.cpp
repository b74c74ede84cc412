#include "play/runtime_settings.hpp"

#include <algorithm>
#include <cstdint>

#include "ini/ini.hpp"
#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/json_read.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "play/play_files.hpp"
#include "play/settings_files.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// The order is the position of each text in the list form, so ["game", "am", "resolution",
// "1280x720"] fills file, section, key and value in turn. A name added here needs its own branch
// in edit_field, because the list form of read_edit writes straight through the pointer it
// returns.
constexpr std::string_view kEditFields[] = {"file", "section", "key", "value"};

std::string* edit_field(Edit& edit, std::string_view name) {
  if (name == "file") return &edit.file;
  if (name == "section") return &edit.section;
  if (name == "key") return &edit.key;
  if (name == "value") return &edit.value;
  return nullptr;
}

Result<Edit> read_edit(const Json& value) {
  Edit edit;
  if (value.is_array()) {
    if (value.size() != std::size(kEditFields))
      return fail(fill("invalid length {}, expected struct Edit with 4 elements", {std::to_string(value.size())}));
    for (size_t i = 0; i < value.size(); ++i) {
      auto text = json_read::text(value[i]);
      if (!text) return std::move(text).take_error();
      *edit_field(edit, kEditFields[i]) = std::move(*text);
    }
    return edit;
  }
  // Tracks which names appeared instead of testing for empty text, so an empty value is accepted
  // while an absent one is an error.
  bool seen[std::size(kEditFields)] = {};
  Status read = json_read::members(value, "struct Edit", [&](const std::string& key, const Json& v) -> Status {
    std::string* field = edit_field(edit, key);
    if (!field) return {};  // other keys are skipped with their value
    auto text = json_read::text(v);
    if (!text) return std::move(text).take_error();
    *field = std::move(*text);
    for (size_t i = 0; i < std::size(kEditFields); ++i) seen[i] = seen[i] || kEditFields[i] == key;
    return {};
  });
  if (!read) return std::move(read).take_error();
  // Fields are tested in the table's order, so the error names the first one missing: an object
  // with only key and value reports file.
  for (size_t i = 0; i < std::size(kEditFields); ++i)
    if (!seen[i]) return fail(fill("missing field `{}`", {kEditFields[i]}));
  return edit;
}


struct WindowSize {
  std::string width = "0";
  std::string height = "0";
};

// The window size that goes with a resolution: "0" for both unless it reads WIDTHxHEIGHT of at
// least 320 x 240.
WindowSize window_size_for(std::string_view resolution) {
  // For "1920 x 1080" the split at the first x gives "1920 " and " 1080", trimmed to 1920 and
  // 1080; "300x200" falls below the limits and gives "0" for both.
  std::string_view text = trim_white(resolution);
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return {};
  auto width = parse_decimal_u32(trim_white(text.substr(0, x)));
  auto height = parse_decimal_u32(trim_white(text.substr(x + 1)));
  if (!width || !height || *width < 320 || *height < 240) return {};
  return {std::to_string(*width), std::to_string(*height)};
}

// The page gets text: bytes of a file in an 8-bit code page are shown as U+FFFD (the file keeps
// them), so two names that differ only there are one name to the page, the later value winning.
Json values_object(const std::optional<IniDocument>& doc) {
  Json out = Json::object();
  for (const auto& [key, value] : ini_flatten(doc)) out[utf8_lossy(key)] = utf8_lossy(value);
  return out;
}

// An edit the file could not keep as sent is refused before any file is touched: a control
// character (a NUL would leave the file unreadable as text for good), or a value that would
// read back as something else.
Status check_edit(const Edit& edit) {
  const auto named = [&edit](std::string_view why) {
    return fail(fill("Cannot set \"{}\" in section \"{}\": {}", {edit.key, edit.section, why}));
  };
  if (has_control_character(edit.section) || has_control_character(edit.key))
    return fail("A setting's section or key cannot hold a control character.");
  if (has_control_character(edit.value)) return named("a value cannot hold a control character.");
  if (!ini_value_fits(edit.value))
    return named("the file cannot keep a value that holds a double quote and also begins or ends with a blank, "
                 "begins with a quote, or holds \" ;\" or \" #\". Remove the double quote and try again.");
  return {};
}

// The file with its edits applied, ready to be written; none when it has no edits.
Result<std::optional<FileWrite>> edited_file(const fs::path& play, std::string_view file, const std::vector<Edit>& edits) {
  std::vector<const Edit*> mine;
  for (const auto& edit : edits)
    if (edit.file == file) mine.push_back(&edit);
  if (mine.empty()) return std::optional<FileWrite>{};

  const bool game = file == "game";
  const fs::path path = play / (game ? "drav.ini" : "controls.ini");
  // A file that is there but cannot be read, or is not text, is the user's all the same: it is
  // never replaced by a document of the edited keys alone.
  auto loaded = ini_load_for_edit(path);
  if (!loaded) return std::move(loaded).take_error();
  std::optional<IniDocument> doc = std::move(*loaded);
  if (!doc) {
    if (!game) return fail(fill("{} does not exist yet. Start the game once so it creates it.", {"controls.ini"}));
    doc = IniDocument{{}, "\r\n", true};
  }
  for (const Edit* edit : mine) {
    if (Status checked = check_edit(*edit); !checked) return std::move(checked).take_error();
    Status set = ini_set(*doc, edit->section, edit->key, edit->value);
    if (!set) return std::move(set).take_error();
    if (game && edit->section == "am" && edit->key == "resolution") {
      WindowSize size = window_size_for(edit->value);
      (void)ini_set(*doc, "gfx", "window_width", size.width);
      (void)ini_set(*doc, "gfx", "window_height", size.height);
    }
  }
  return std::optional<FileWrite>(FileWrite{path, ini_to_string(*doc)});
}

}  // namespace

Result<std::vector<Edit>> read_edits(const Json& value) {
  if (!value.is_array()) return fail(json_read::invalid_type(value, "a sequence"));
  std::vector<Edit> edits;
  edits.reserve(value.size());
  for (const auto& item : value) {
    auto edit = read_edit(item);
    // One bad item rejects the whole list, so nothing is written from a partly valid batch.
    if (!edit) return std::move(edit).take_error();
    edits.push_back(std::move(*edit));
  }
  return edits;
}

Result<Json> read_settings(const Site& site) {
  auto play = configured_play_folder(site);
  if (!play) return std::move(play).take_error();
  settle_settings_files(*play);
  // drav.ini that is there but cannot be read (or is not text) fails the read, as it fails
  // every write: the page never shows defaults as if they were the user's settings.
  auto game = ini_load_for_edit(*play / "drav.ini");
  if (!game) return std::move(game).take_error();
  const auto controls = ini_read_file(*play / "controls.ini");
  Json out = Json::object();
  out["game_dir"] = display_path(*play);
  out["game_exists"] = game->has_value();
  out["controls_exists"] = controls.has_value();
  out["game"] = values_object(*game);
  out["controls"] = values_object(controls);
  return out;
}

Status write_settings(const Site& site, const std::vector<Edit>& edits) {
  return write_settings(site, edits, platform::rename_path);
}

Status write_settings(const Site& site, const std::vector<Edit>& edits, const RenameFn& rename) {
  auto play = configured_play_folder(site);
  if (!play) return std::move(play).take_error();
  if (std::none_of(edits.begin(), edits.end(), [](const Edit& e) { return e.file == "game" || e.file == "controls"; }))
    return {};
  // Held from before the files are read, so another launcher's write never comes in between.
  auto writing = SettingsWrite::begin(*play);
  if (!writing) return std::move(writing).take_error();
  // Both files are made before either is written: a refused edit, a missing controls.ini or a
  // link that cannot be written through leaves drav.ini as it was too.
  std::vector<FileWrite> files;
  for (std::string_view file : {"game", "controls"}) {
    auto edited = edited_file(*play, file, edits);
    if (!edited) return std::move(edited).take_error();
    if (*edited) files.push_back(std::move(**edited));
  }
  return writing->write(std::move(files), rename);
}

void register_settings_commands(CommandTable& table, std::function<Site()> site) {
  table.add({"read_settings", Runs::ui, [site](App&, const Args&) -> Result<Json> { return read_settings(site()); }});
  table.add({"write_settings", Runs::ui, [site](App&, const Args& args) -> Result<Json> {
               auto edits = args.record<std::vector<Edit>>("edits", read_edits);
               if (!edits) return std::move(edits).take_error();
               Status written = write_settings(site(), *edits);
               if (!written) return std::move(written).take_error();
               return Json(nullptr);
             }});
}

}  // namespace tavo
