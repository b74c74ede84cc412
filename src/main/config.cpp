/*
 * Converts the settings record to and from JSON and keeps it in launcher.json. One field table
 * drives both directions, so reading and writing share the same keys. Loading goes from the path
 * through a size-limited read to the strict parser, and a failure on the way gives a default
 * record instead of an error. Storing goes the other way and does report its failures. The two
 * commands at the end put these steps behind get_config and save_config, each working on the whole
 * record.
 */
#include "main/config.hpp"

#include <set>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/json_read.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "shell/manifest.hpp"

namespace tavo {

namespace {

enum class Kind { text, count, flag };

// Ties a JSON key to one Config member. Only the member pointer that matches kind is set and the
// other two stay null, so code has to switch on kind before it dereferences one.
struct Field {
  const char* key;
  Kind kind;
  std::string Config::*text = nullptr;
  uint32_t Config::*count = nullptr;
  bool Config::*flag = nullptr;
};

// Declaration order: the key order of the file and of every answer.
const Field kFields[] = {
    {"repo_dir", Kind::text, &Config::repo_dir},
    {"dump_dir", Kind::text, &Config::dump_dir},
    {"game_dir", Kind::text, &Config::game_dir},
    {"jobs", Kind::count, nullptr, &Config::jobs},
    {"minimize_on_play", Kind::flag, nullptr, nullptr, &Config::minimize_on_play},
    {"skip_update_check", Kind::flag, nullptr, nullptr, &Config::skip_update_check},
    {"runner", Kind::text, &Config::runner},
    {"lang", Kind::text, &Config::lang},
    {"no_streamline", Kind::flag, nullptr, nullptr, &Config::no_streamline},
    {"unpack_dir", Kind::text, &Config::unpack_dir},
};

// Exact, case-sensitive match. The result points into the static table, or is null for an unknown
// key.
const Field* field_named(const std::string& key) {
  for (const auto& f : kFields)
    if (key == f.key) return &f;
  return nullptr;
}

// Assigns only after the value has been read with the right type, so a failed read leaves the
// member as it was.
Status read_field(Config& config, const Field& field, const Json& value) {
  switch (field.kind) {
    case Kind::text: {
      auto v = json_read::text(value);
      if (!v) return std::move(v).take_error();
      config.*field.text = std::move(*v);
      return {};
    }
    case Kind::count: {
      auto v = json_read::u32(value);
      if (!v) return std::move(v).take_error();
      config.*field.count = *v;
      return {};
    }
    case Kind::flag: {
      auto v = json_read::boolean(value);
      if (!v) return std::move(v).take_error();
      config.*field.flag = *v;
      return {};
    }
  }
  return {};
}

// Starts from a default Config, so a key that is not in the object keeps its default. An error
// stops the whole read and no partly filled record gets out.
Result<Config> read_object(const Json& value) {
  Config config;
  Status s = json_read::members(value, "struct Config", [&](const std::string& key, const Json& v) -> Status {
    const Field* field = field_named(key);
    if (!field) return {};  // unknown keys are skipped with their value
    Status r = read_field(config, *field, v);
    // Adds the key's name to the complaint, because the value readers are not told which key they
    // read.
    if (!r) return fail(r.error() + " for key `" + key + "` of struct Config");
    return {};
  });
  if (!s) return std::move(s).take_error();
  return config;
}

}  // namespace

Json to_json(const Config& config) {
  Json out = Json::object();
  for (const auto& f : kFields) {
    switch (f.kind) {
      case Kind::text: out[f.key] = config.*f.text; break;
      case Kind::count: out[f.key] = config.*f.count; break;
      case Kind::flag: out[f.key] = config.*f.flag; break;
    }
  }
  return out;
}

std::string serialize_config(const Config& config) {
  // The replace handler writes U+FFFD for ill-formed UTF-8 in a string; the library's default
  // handler would throw here.
  return to_json(config).dump(2, ' ', false, Json::error_handler_t::replace);
}

// Size, encoding and nesting are checked before the parser runs, so it only sees bounded input.
Config parse_config_text(std::string_view text) {
  if (text.size() > kMaxSettingsBytes || !valid_utf8(text) || !json_read::json_depth_within(text)) return {};
  // The JSON reader would skip a byte-order mark; the file format does not allow one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return {};
  bool duplicate = false;
  std::set<std::string> seen;
  // Spots a repeated top-level key, which the parsed object could no longer show because it holds
  // one value for each key. Keys of the outermost object arrive at depth 1, so {"jobs":1,"jobs":2}
  // sets the flag, while a repeat inside a nested object does not. Unknown keys count too.
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // The last argument turns exceptions off: malformed text comes back as a discarded value.
  Json value = Json::parse(text.begin(), text.end(), watch, false);
  if (value.is_discarded() || duplicate) return {};
  // An array is read by position in the order of kFields: ["a","b"] sets repo_dir to a and
  // dump_dir to b, and the rest keep their defaults. Eleven elements are one more than the table
  // has and give the defaults. Reordering the table would therefore change the meaning of such a
  // file.
  if (value.is_array()) {
    Config config;
    if (value.size() > std::size(kFields)) return {};
    for (size_t i = 0; i < value.size(); ++i)
      if (!read_field(config, kFields[i], value[i])) return {};
    return config;
  }
  auto config = read_object(value);
  return config ? *config : Config{};
}

Result<Config> read_config_argument(const Json& value) { return read_object(value); }

Result<std::filesystem::path> config_path() {
  auto roaming = platform::roaming_app_data();
  if (!roaming) return std::move(roaming).take_error();
  return config_path_under(*roaming);
}

// The copy is tried only while launcher.json is not a regular file, so later edits to the earlier
// file have no effect once the new one exists. The path is returned even when no file is there
// yet; only a failure to create the folder is an error.
Result<std::filesystem::path> config_path_under(const std::filesystem::path& roaming) {
  std::filesystem::path folder = roaming / std::string(manifest::kIdentifier);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(folder), platform::error_text(ec)}));
  std::filesystem::path file = folder / "launcher.json";
  if (!std::filesystem::is_regular_file(file, ec)) {
    auto earlier = folder.parent_path() / std::string(manifest::kEarlierIdentifier) / "launcher.json";
    if (std::filesystem::is_regular_file(earlier, ec))
      std::filesystem::copy_file(earlier, file, ec);  // a failed copy is ignored
  }
  return file;
}

Config load_config() {
  auto path = config_path();
  if (!path) return {};
  return load_config_file(*path);
}

Config load_config_file(const std::filesystem::path& file) {
  // Only a regular file of a sensible size: a pipe at the name would block every command, and
  // a huge file would make each one slow.
  auto text = read_regular_file(file, kMaxSettingsBytes);
  if (!text) return {};
  return parse_config_text(*text);
}

Status store_config(const Config& config) {
  auto path = config_path();
  if (!path) return std::move(path).take_error();
  return store_config_file(*path, config);
}

Status store_config_file(const std::filesystem::path& file, const Config& config) {
  Status written = write_file_atomic(file, serialize_config(config));
  if (!written) return fail(fill("cannot save launcher settings: {}", {written.error()}));
  return {};
}

void register_config_commands(CommandTable& table) {
  table.add({"get_config", Runs::ui, [](App&, const Args&) -> Result<Json> {
               return to_json(load_config());
             }});
  table.add({"save_config", Runs::ui, [](App&, const Args& args) -> Result<Json> {
               auto config = args.record<Config>("config", read_config_argument);
               if (!config) return std::move(config).take_error();
               // All four folders are checked before anything is written, so a refused one leaves
               // the stored settings alone. The trimmed text serves the check only; the value is
               // saved as it was given.
               for (const std::string* folder : {&config->repo_dir, &config->dump_dir, &config->game_dir, &config->unpack_dir})
                 if (Status clean = check_path_text(trim_white(*folder)); !clean) return std::move(clean).take_error();
               Status stored = store_config(*config);
               if (!stored) return std::move(stored).take_error();
               return Json(nullptr);
             }});
}

}  // namespace tavo
