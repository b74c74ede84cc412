/*
 * Turns a set of file writes into JSON text and back. The writer shortens targets that lie inside
 * the base folder and records temporaries and kept copies as bare names; the reader joins them to
 * the base and the target's folder again, so both must be given the same base. Reading is all or
 * nothing: one malformed entry discards the whole set. Names made with suffixed_name and
 * random_suffix have the form that is_suffixed_name demands when the journal is read.
 */
#include "main/set_journal.hpp"

#include <cstdint>
#include <random>

#include "main/format.hpp"
#include "main/json.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo {
namespace {

// Shared by random_suffix and is_suffixed_name, so the names made and the names accepted keep the
// same length. Sixteen hex digits use up exactly 64 random bits.
constexpr size_t kSuffixDigits = 16;

// With base /play, the target /play/data/a.bin is recorded as data/a.bin, while /other/a.bin keeps
// its full path.
Result<std::string> path_field(const fs::path& path, const fs::path& base) {
  const fs::path recorded = lies_within(path, base) ? path.lexically_relative(base) : path;
  auto text = path_to_utf8(recorded);
  if (!text)
    return fail(fill("The name {} cannot be recorded for the undo, so nothing was written.", {platform::path_text(path)}));
  return *text;
}

std::optional<fs::path> read_target(const Json& value, const fs::path& base) {
  // An empty text is refused because joining it to the base would name the base folder itself as a
  // target.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  fs::path path = path_from_utf8(value.get_ref<const std::string&>());
  return path.is_absolute() ? path : base / path;
}

// A name beside the target, of the form the writer gives it.
std::optional<fs::path> read_beside(const Json& value, const fs::path& target, std::string_view ending) {
  if (!value.is_string()) return std::nullopt;
  const std::string& name = value.get_ref<const std::string&>();
  // The whole name must match the target's own file name plus suffix and ending, so an entry with
  // folder parts such as ../ cannot lead out of the target's folder.
  if (!is_suffixed_name(name, platform::path_text(target.filename()), ending)) return std::nullopt;
  return target.parent_path() / path_from_utf8(name);
}

// [volume, index], two unsigned numbers.
template <class It>
std::optional<platform::FileId> read_file_id(It member, It end) {
  // Taking iterators lets a missing member fail in the same way as a malformed one.
  if (member == end || !member->is_array() || member->size() != 2) return std::nullopt;
  const Json& volume = (*member)[0];
  const Json& index = (*member)[1];
  // A negative or fractional number would be converted silently by get, and the id would then name
  // a different file.
  if (!volume.is_number_unsigned() || !index.is_number_unsigned()) return std::nullopt;
  return platform::FileId{volume.template get<uint64_t>(), index.template get<uint64_t>()};
}

std::string file_name(const fs::path& path) { return path_to_utf8(path.filename()).value_or(""); }

}  // namespace

fs::path suffixed_name(const fs::path& target, std::string_view suffix, std::string_view ending) {
  fs::path name = target;
  // The += appends to the last part without a separator, where / would make a name inside the
  // target.
  name += "." + std::string(suffix) + std::string(ending);
  return name;
}

bool is_suffixed_name(std::string_view entry, std::string_view target_name, std::string_view ending) {
  // For the target a.txt and the ending .tmp the length must be 5 + 1 + 16 + 4 = 26. Testing it
  // first keeps the index of the dot in range and stops the target name and the ending from
  // overlapping.
  if (entry.size() != target_name.size() + 1 + kSuffixDigits + ending.size()) return false;
  if (!entry.starts_with(target_name) || !entry.ends_with(ending) || entry[target_name.size()] != '.') return false;
  for (char c : entry.substr(target_name.size() + 1, kSuffixDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string random_suffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;
  // Each draw gives 32 bits; one fills the upper half and the other the lower.
  uint64_t bits = (uint64_t{source()} << 32) ^ source();
  std::string out(kSuffixDigits, '0');
  for (char& c : out) {
    // Takes the lowest four bits first. The order of the digits carries no meaning, as the suffix
    // is never read back as a number.
    c = kHex[bits & 0xF];
    bits >>= 4;
  }
  return out;
}

Result<std::string> set_journal_text(const std::vector<SetFile>& files, const fs::path& base) {
  Json list = Json::array();
  for (const SetFile& file : files) {
    auto target = path_field(file.target, base);
    if (!target) return std::move(target).take_error();
    // Both names lie beside the target and begin with its name, so they are Unicode when it is.
    Json item = {{"target", std::move(*target)},
                 {"temporary", file_name(file.temporary)},
                 {"existed", file.existed},
                 {"kept", file.kept ? Json(file_name(*file.kept)) : Json(nullptr)}};
    // The id is recorded just for new targets; the reader does not look for it on a target that
    // existed.
    if (!file.existed) item["made"] = file.made ? Json::array({file.made->volume, file.made->index}) : Json(nullptr);
    list.push_back(std::move(item));
  }
  return compact(Json{{"files", std::move(list)}});
}

std::optional<std::vector<SetFile>> parse_set_journal(std::string_view text, const fs::path& base) {
  // The last argument turns exceptions off: bad JSON gives a discarded value, which the object
  // test below refuses.
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto list = doc.find("files");
  if (list == doc.end() || !list->is_array() || list->empty()) return std::nullopt;
  std::vector<SetFile> files;
  for (const Json& item : *list) {
    if (!item.is_object()) return std::nullopt;
    auto target = item.find("target");
    auto temporary = item.find("temporary");
    auto existed = item.find("existed");
    auto kept = item.find("kept");
    if (target == item.end() || temporary == item.end() || existed == item.end() || kept == item.end() ||
        !existed->is_boolean())
      return std::nullopt;
    SetFile file;
    auto target_path = read_target(*target, base);
    if (!target_path) return std::nullopt;
    file.target = std::move(*target_path);
    // The target has to be read before this, since both names beside it are checked against its
    // file name and placed in its folder.
    auto temporary_path = read_beside(*temporary, file.target, kTemporaryEnding);
    if (!temporary_path) return std::nullopt;
    file.temporary = std::move(*temporary_path);
    file.existed = existed->get<bool>();
    if (!kept->is_null()) {
      file.kept = read_beside(*kept, file.target, kKeptEnding);
      // A kept copy holds old content, so one listed for a target that did not exist contradicts
      // itself and voids the journal.
      if (!file.kept || !file.existed) return std::nullopt;
    }
    if (!file.existed) {
      file.made = read_file_id(item.find("made"), item.end());
      if (!file.made) return std::nullopt;
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace tavo
