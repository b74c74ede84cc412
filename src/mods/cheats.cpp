/*
 * Turns a mod's cheat text files into a list of cheats, and turns the enabled ones that only write
 * constants below the end of main's code into patches. find_cheats picks the files and passes
 * their text to parse_cheat_file, which gathers the code words under each title and has
 * classify_cheat judge them. The writes kept there come back to find_cheats, which hashes their
 * text form for the patch entry. No state outlives a call.
 */
#include "mods/cheats.hpp"

#include <set>

#include "main/sha256.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"

namespace tavo::mods {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Takes exactly eight hex digits in either case and gives none for anything else. The length check
// means 32 bits cannot overflow.
std::optional<uint32_t> code_word(std::string_view word) {
  if (word.size() != 8 || !all_hex(word)) return std::nullopt;
  uint32_t value = 0;
  for (char c : word) {
    const uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    value = (value << 4) | digit;
  }
  return value;
}

void append_le(std::vector<uint8_t>& out, uint32_t word, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// Whether a cheat file's stem names the main module (or any build, without a main id).
bool names_main(std::string_view stem, const std::optional<std::string>& main_id) {
  if (!main_id) return stem.size() >= 16 && all_hex(stem);
  const std::string id = ascii_lower(trim_white(stem));
  const std::string main = ascii_lower(trim_white(*main_id));
  // A stem may be a shortened id: the first 16 digits of the 64-digit main id match, the first 15
  // do not.
  return id.size() >= 16 && all_hex(id) && main.size() == 64 && id.size() <= 64 && main.starts_with(id);
}

bool is_txt(const fs::path& file) {
  auto ext = path_to_utf8(file.extension());
  return ext && equals_ignoring_ascii_case(*ext, ".txt");
}

}  // namespace

std::string clean_cheat_title(std::string_view title) {
  std::string text(title);
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return std::string(trim_white(text));
}

std::vector<fs::path> cheat_dirs(const fs::path& mod) { return existing_title_places(mod, "cheats"); }

FoundCheats find_cheats(const fs::path& mod, std::string_view folder_name, const std::optional<std::string>& main_id,
                        uint64_t main_text_end, const CheatTitles* enabled) {
  FoundCheats found;
  std::set<fs::path> seen;
  for (const fs::path& dir : cheat_dirs(mod)) {
    for (const fs::path& file : sorted_files(dir)) {
      if (!is_txt(file)) continue;
      if (!names_main(path_to_utf8(file.stem()).value_or(""), main_id)) continue;
      // The identity is recorded only after the name has passed, so a link with an unsuitable name
      // does not hide the same file reached under a suitable one.
      if (!seen.insert(file_identity(file)).second) continue;
      auto bytes = read_mod_file(mod, file, kModTextFileLimit, &found.warnings);
      if (!bytes) continue;
      const std::string name = path_to_utf8(file.filename()).value_or("");
      std::vector<ModCheat> cheats = parse_cheat_file(utf8_lossy(*bytes), name, main_text_end, enabled);
      for (auto& cheat : cheats) {
        if (main_id && cheat.enabled && cheat.kind == "code") {
          // The label names the title as the cheats file stores it, so that it matches there.
          found.patches.push_back({std::string(folder_name) + ":" + name + "#" + clean_cheat_title(cheat.title),
                                   sha256_hex(code_cheat_text(cheat.patches)), *main_id});
        }
        // Moved last, because the label and the hash above still read the title and the writes.
        found.cheats.push_back(std::move(cheat));
      }
    }
  }
  return found;
}

std::vector<ModCheat> parse_cheat_file(std::string_view text, std::string_view file_name, uint64_t main_text_end,
                                       const CheatTitles* enabled) {
  std::vector<ModCheat> result;
  std::optional<std::string> title;
  std::vector<uint32_t> words;
  auto finish = [&] {
    if (auto cheat = classify_cheat(title, words, file_name, main_text_end, enabled)) result.push_back(std::move(*cheat));
    words.clear();
  };
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trim_white(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.starts_with("#") || line.starts_with("//")) continue;
    // Tested before comments are cut, so a title may itself hold '#' or "//".
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // Closes the section above while its title is still set; the words gathered so far belong to
      // that one.
      finish();
      std::string_view inner = trim_white(line.substr(1, line.size() - 2));
      // Empty brackets clear the title, so the lines after them are skipped until the next named
      // section.
      title = inner.empty() ? std::nullopt : std::optional<std::string>(inner);
      continue;
    }
    if (!title) continue;
    line = line.substr(0, line.find('#'));
    line = line.substr(0, line.find("//"));
    for (std::string_view word : split_white(line))
      if (auto value = code_word(word)) words.push_back(*value);
  }
  // The last section has no title line after it to close it.
  finish();
  return result;
}

// Reads the words as a run of constant writes and stops at the first that does not fit. For
// example, 04000000 00001000 D503201F is a write of width 4 at address 0x1000. If that lies below
// main_text_end, it becomes offset 0x1100 with bytes 1F 20 03 D5. A section without a title or
// without words gives no cheat.
std::optional<ModCheat> classify_cheat(const std::optional<std::string>& title, const std::vector<uint32_t>& words,
                                       std::string_view file_name, uint64_t main_text_end,
                                       const CheatTitles* enabled) {
  if (!title || words.empty()) return std::nullopt;
  std::vector<CheatPatch> patches;
  size_t i = 0;
  while (i < words.size()) {
    const uint32_t first = words[i];
    const uint32_t type = first >> 28, width = (first >> 24) & 0xF, region = (first >> 20) & 0xF;
    if (type != 0 || (width != 1 && width != 2 && width != 4 && width != 8) || region != 0) break;
    const size_t count = width == 8 ? 4 : 3;
    // A write cut short by the end of the section is not read past the last word.
    if (words.size() - i < count) break;
    const uint64_t address = (static_cast<uint64_t>(first & 0xFF) << 32) | words[i + 1];
    if (address >= main_text_end) break;
    CheatPatch patch{address + 0x100, {}};
    if (width == 8) {
      // An eight-byte value comes high word first, so the second word is appended first to keep
      // the least significant byte in front.
      append_le(patch.bytes, words[i + 3], 4);
      append_le(patch.bytes, words[i + 2], 4);
    } else {
      append_le(patch.bytes, words[i + 2], static_cast<int>(width));
    }
    patches.push_back(std::move(patch));
    i += count;
  }
  ModCheat cheat;
  cheat.title = *title;
  // One write that does not fit makes the whole cheat "memory", and the writes already gathered
  // are dropped.
  cheat.kind = i == words.size() ? "code" : "memory";
  if (cheat.kind == "code") cheat.patches = std::move(patches);
  // Both sides are compared cleaned: the file's title here, the stored one where it is read.
  cheat.enabled = enabled && enabled->count(clean_cheat_title(*title)) > 0;
  cheat.file = std::string(file_name);
  return cheat;
}

// find_cheats hashes this text, so any change to its form changes the hash of every code cheat. An
// offset of 0x1100 with bytes 1F 20 gives "1100:1f20" and a line feed.
std::string code_cheat_text(const std::vector<CheatPatch>& patches) {
  std::string text;
  for (const auto& patch : patches) {
    std::string offset;
    uint64_t value = patch.offset;
    // Digits are put in front from the lowest up, without leading zeros; the body runs at least
    // once, so zero gives "0".
    do {
      offset.insert(offset.begin(), kHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    text += offset;
    text += ':';
    for (uint8_t byte : patch.bytes) {
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 0xF]);
    }
    text += '\n';
  }
  return text;
}

}  // namespace tavo::mods
