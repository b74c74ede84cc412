#pragma once
// Language packs: locales/<code>.json beside the launcher, read afresh at each call and never
// written. A broken pack is left out of the list and reported when it is asked for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo {

class CommandTable;

// {"code", "name", "strings"} of one pack file, strings sorted by key; or what is wrong with it.
Result<Json> parse_locale_pack(const std::filesystem::path& file);
// The same for a pack's text, with the code its file name gives (none when it has none).
Result<Json> parse_locale_text(std::string_view text, const std::optional<std::string>& stem);

// [{"code", "name"}] of every valid pack in the folder, sorted by code, first of equal codes.
Json list_locales(const std::filesystem::path& folder);

// The pack of one code; the code is checked before any file is touched.
Result<Json> read_locale(std::string_view code, const std::filesystem::path& folder);

void register_locale_commands(CommandTable& table);

}  // namespace tavo
