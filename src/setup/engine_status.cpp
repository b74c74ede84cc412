/*
 * Reads the status file the setup leaves under the play folder and reduces it to a state, a
 * current step and a state per step. Whatever cannot be read or parsed gives an empty status
 * instead of an error, so a missing or cut-off file counts as not finished.
 */
#include "setup/engine_status.hpp"

#include <fstream>
#include <iterator>

#include "main/json.hpp"
#include "main/utf8_text.hpp"

namespace tavo::setup {
namespace {

std::string string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return text;
}

}  // namespace

EngineStatus parse_engine_status(std::string_view text) {
  EngineStatus status;
  if (!valid_utf8(text)) return status;
  // The last argument turns exceptions off: malformed or empty text gives a discarded value,
  // tested next.
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return status;
  status.state = string_member(value, "state");
  status.step = string_member(value, "step");
  auto steps = value.find("steps");
  if (steps != value.end() && steps->is_array()) {
    for (const auto& entry : *steps) {
      // An unusable entry is skipped without losing the others; when a name occurs twice, the
      // later state replaces the earlier.
      if (!entry.is_object()) continue;
      auto name = entry.find("name");
      auto state = entry.find("state");
      if (name == entry.end() || state == entry.end() || !name->is_string() || !state->is_string()) continue;
      status.steps[name->get<std::string>()] = state->get<std::string>();
    }
  }
  return status;
}

EngineStatus read_setup_state(const std::filesystem::path& play) {
  return parse_engine_status(read_whole(play / "setup" / "status.json"));
}

// Reads the file anew on each call.
bool setup_finished(const std::filesystem::path& play) { return read_setup_state(play).state == "done"; }

}  // namespace tavo::setup
