#include "mods/code_patches.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "main/sha256.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {
namespace {

// Sets only the lower bound; the limit of 64 digits is enforced in build_id_matches.
bool is_build_id(std::string_view text) { return text.size() >= 16 && all_hex(text); }

// The casts keep bytes of 0x80 and above from being sign-extended. The caller must make sure that
// `at + 1` is within the bytes.
uint32_t big_endian16(std::string_view bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
         static_cast<unsigned char>(bytes[at + 1]);
}

// The line up to its comment: '#' or "//" outside double quotes.
std::string_view strip_pchtxt_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A quote after a backslash does not toggle, so in `"a\"#b" # note` only the second '#' starts
    // the comment.
    if (c == '"' && (i == 0 || line[i - 1] != '\\')) {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) return line.substr(0, i);
  }
  return line;
}

// The IPS or IPS32 check of one file, fed the file's bytes in order on their way to the hasher:
// "PATCH" or "IPS32", then records up to the end mark ("EOF" or "EEOF"), at least one. Only the
// head of each record is looked at; a head that two pieces share is gathered first.
class IpsCheck {
 public:
  explicit IpsCheck(uint64_t length) : length_(length), state_(length < 8 ? State::invalid : State::header) {}

  void feed(std::string_view piece) {
    while (state_ == State::header || state_ == State::record) {
      if (!held_.empty()) {
        const size_t take = std::min(needed() - held_.size(), piece.size());
        held_.append(piece.substr(0, take));
        if (held_.size() < needed()) break;
        const std::string head = std::move(held_);
        held_.clear();
        decide(head);
        continue;
      }
      if (next_ - at_ >= piece.size()) break;  // the data of a record: passed over
      if (state_ == State::record) {
        walk_whole_heads(piece);
        if (state_ != State::record || next_ - at_ >= piece.size()) continue;
      }
      // A head that the end of the piece or of the file cuts short.
      const std::string_view from = piece.substr(static_cast<size_t>(next_ - at_));
      if (from.size() >= needed()) {
        decide(from.substr(0, needed()));
        continue;
      }
      held_.assign(from);
      break;
    }
    at_ += piece.size();
  }
  bool valid() const { return state_ == State::valid; }

 private:
  enum class State { header, record, valid, invalid };

  // The bytes a decision at next_ looks at: the file header, or a record's offset and size (the
  // end mark is shorter), fewer where the file ends first. Every record is longer than that, so
  // the next head never begins inside the bytes held for this one.
  size_t needed() const {
    if (state_ == State::header) return 5;
    return static_cast<size_t>(std::min<uint64_t>(width_ + 2, length_ - next_));
  }

  // The records whose heads lie whole in the piece and before the last bytes of the file, the
  // way decide() takes them, without a copy: a patch may hold hundreds of millions of them.
  void walk_whole_heads(std::string_view piece) {
    const size_t head = width_ + 2;
    const char* at = piece.data();
    uint64_t off = next_ - at_;
    while (off + head <= piece.size() && at_ + off + head <= length_) {
      const char* h = at + off;
      if (h[0] == marker_[0] && h[1] == marker_[1] && h[2] == marker_[2] && (width_ == 3 || h[3] == marker_[3])) {
        state_ = records_ >= 1 ? State::valid : State::invalid;
        return;
      }
      const uint32_t size = big_endian16(std::string_view(h, head), width_);
      off += head + (size > 0 ? size : 3);
      ++records_;
    }
    next_ = at_ + off;
    // Past the end, or at it without the end mark.
    if (next_ >= length_) state_ = State::invalid;
  }

  void decide(std::string_view head) {
    if (state_ == State::header) {
      if (head == "IPS32") {
        width_ = 4;
        marker_ = "EEOF";
      } else if (head == "PATCH") {
        width_ = 3;
        marker_ = "EOF";
      } else {
        state_ = State::invalid;
        return;
      }
      next_ = 5;
      state_ = State::record;
      return;
    }
    if (length_ - next_ >= width_ && head.substr(0, width_) == marker_) {
      state_ = records_ >= 1 ? State::valid : State::invalid;
      return;
    }
    if (next_ + width_ + 2 > length_) {
      state_ = State::invalid;
      return;
    }
    const uint32_t size = big_endian16(head, width_);
    next_ += width_ + 2 + (size > 0 ? size : 3);
    ++records_;
    // Past the end, or at it without the end mark.
    if (next_ >= length_) state_ = State::invalid;
  }

  uint64_t length_;
  State state_;
  uint64_t at_ = 0;    // bytes fed so far
  uint64_t next_ = 0;  // where the header or the next record head begins
  std::string held_;   // the first bytes of a head that the last piece cut short
  size_t width_ = 0;
  std::string_view marker_;
  uint64_t records_ = 0;
};

using Kind = PatchAnswer::Kind;

// An IPS or IPS32 file checked and hashed in one read, a piece at a time, within its format's
// size limit; none when the file cannot be read.
std::optional<PatchAnswer> check_ips_file(const fs::path& file) {
  auto opened = platform::InFile::open_regular(file);
  if (!opened) return std::nullopt;
  auto size = opened->size();
  if (!size) return std::nullopt;
  IpsCheck check(*size);
  platform::Sha256 hasher;
  std::string piece(1 << 20, '\0');
  for (uint64_t left = *size; left > 0;) {
    auto got = opened->read(piece.data(), static_cast<size_t>(std::min<uint64_t>(left, piece.size())));
    if (!got || *got == 0) return std::nullopt;
    const std::string_view bytes(piece.data(), *got);
    if (left == *size) {
      const uint64_t limit = bytes.starts_with("IPS32") ? kIps32FileLimit : kIpsFileLimit;
      if (*size > limit) return PatchAnswer{Kind::too_large, {}, {}, limit};
    }
    check.feed(bytes);
    hasher.update(bytes.data(), bytes.size());
    left -= *got;
  }
  if (!check.valid()) return PatchAnswer{};
  return PatchAnswer{Kind::patch, hex(hasher.finish()), {}, 0};
}

// A text patch: its build id is inside, so the file is read (within the limit of a text file).
std::optional<PatchAnswer> check_text_patch(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  if (size > kModTextFileLimit) return PatchAnswer{Kind::too_large, {}, {}, kModTextFileLimit};
  auto bytes = read_regular_file(file, kModTextFileLimit);
  if (!bytes) return std::nullopt;
  auto id = parse_pchtxt(utf8_lossy(*bytes));
  if (!id) return PatchAnswer{};
  return PatchAnswer{Kind::patch, sha256_hex(*bytes), std::move(*id), 0};
}

// The extension without its dot, ASCII lower-cased; none without one or when not Unicode.
std::optional<std::string> lower_extension(const fs::path& file) {
  const fs::path ext = file.extension();
  if (ext.empty()) return std::nullopt;
  auto text = path_to_utf8(ext);
  // A name ending in a dot has "." as its extension, which leaves nothing after the dot.
  if (!text || text->size() < 2) return std::nullopt;
  return ascii_lower(std::string_view(*text).substr(1));
}

// A file whose name makes it a patch: an IPS or IPS32 file named for a build id, or a text patch.
struct PatchName {
  fs::path file;
  fs::path identity;  // its canonical path
  PatchFormat format;
  std::string build_id;                 // IPS: from the name, lower case
  const PatchAnswer* answer = nullptr;  // none when the file cannot be read
  std::optional<std::string> module;    // a patch: the module its build id matches
};

std::optional<PatchName> patch_name(const fs::path& file) {
  auto ext = lower_extension(file);
  if (!ext) return std::nullopt;
  if (*ext == "pchtxt") return PatchName{file, file_identity(file), PatchFormat::text, {}, nullptr, {}};
  if (*ext != "ips") return std::nullopt;
  std::string build_id = ascii_lower(path_to_utf8(file.stem()).value_or(""));
  if (!is_build_id(build_id)) return std::nullopt;
  return PatchName{file, file_identity(file), PatchFormat::ips, std::move(build_id), nullptr, {}};
}

// Which of a file's names it counts under, the smallest first: one that matches a module, one
// that holds a patch no module matches, one over a size limit, one that holds no patch.
int standing(const PatchName& name) {
  if (name.module) return 0;
  if (name.answer->kind == Kind::patch) return 1;
  return name.answer->kind == Kind::too_large ? 2 : 3;
}

// The mod's files with a patch's name, in file order, each checked once by its identity and
// format whichever names and folders reach it; `answers` holds what they point to.
std::vector<PatchName> checked_names(const fs::path& mod, const std::map<std::string, std::string>& module_ids,
                                     PatchCache* cache,
                                     std::map<std::pair<fs::path, PatchFormat>, std::optional<PatchAnswer>>& answers) {
  std::vector<PatchName> names;
  for (const fs::path& dir : exefs_dirs(mod)) {
    for (const fs::path& file : sorted_files(dir)) {
      auto name = patch_name(file);
      if (!name) continue;
      auto [at, fresh] = answers.try_emplace({name->identity, name->format});
      if (fresh) {
        auto check = [&file, format = name->format] {
          return format == PatchFormat::ips ? check_ips_file(file) : check_text_patch(file);
        };
        at->second = cache ? cache->answer(file, name->identity, name->format, check) : check();
      }
      if (at->second) {
        name->answer = &*at->second;
        if (name->format == PatchFormat::text) name->build_id = name->answer->build_id;
        if (name->answer->kind == Kind::patch) name->module = matching_module(name->build_id, module_ids);
      }
      names.push_back(std::move(*name));
    }
  }
  return names;
}

}  // namespace

std::vector<fs::path> exefs_dirs(const fs::path& mod) {
  std::vector<fs::path> dirs = existing_title_places(mod, "exefs");
  const fs::path patches = mod / "atmosphere" / "exefs_patches";
  if (is_folder(patches)) {
    // Subfolders go before their parent, so their patches come first in the list.
    for (auto& sub : sorted_subdirs(patches)) dirs.push_back(std::move(sub));
    dirs.push_back(patches);
  }
  return dirs;
}

FoundPatches find_code_patches(const fs::path& mod, std::string_view folder_name,
                               const std::map<std::string, std::string>& module_ids, PatchCache* cache,
                               std::vector<std::string>* warnings) {
  std::map<std::pair<fs::path, PatchFormat>, std::optional<PatchAnswer>> answers;
  std::vector<PatchName> names = checked_names(mod, module_ids, cache, answers);
  // Each file counts once, under its first name of the best standing.
  std::map<fs::path, size_t> counted;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].answer) continue;
    auto [at, first] = counted.try_emplace(names[i].identity, i);
    if (!first && standing(names[i]) < standing(names[at->second])) at->second = i;
  }
  FoundPatches found;
  for (size_t i = 0; i < names.size(); ++i) {
    PatchName& name = names[i];
    if (!name.answer || counted[name.identity] != i) continue;
    if (name.answer->kind == Kind::too_large) {
      if (warnings) warnings->push_back(too_large_warning(mod, name.file, name.answer->limit));
    } else if (name.module) {
      const std::string file_name = path_to_utf8(name.file.filename()).value_or("");
      found.matched.push_back({std::move(*name.module),
                               {std::string(folder_name) + ":" + file_name, name.answer->sha256, std::move(name.build_id)}});
    } else if (name.answer->kind == Kind::patch) {
      ++found.unmatched;
    }
  }
  return found;
}

std::optional<std::string> parse_pchtxt(std::string_view text) {
  bool enabled = false, patch_line = false;
  std::string build_id;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = trim_white(strip_pchtxt_comment(line));
    if (line.empty()) continue;
    if (line.front() == '@') {
      const std::string word = ascii_lower(line.substr(1));
      if (word.starts_with("nsobid-")) {
        std::string_view id = trim_white(std::string_view(word).substr(7));
        // A malformed id leaves an earlier one in place; of several good ones the last wins.
        if (is_build_id(id)) build_id = std::string(id);
      } else if (word == "enabled") {
        enabled = true;
      } else if (word == "disabled") {
        enabled = false;
      } else if (word == "stop") {
        break;
      }
      continue;
    }
    // A patch line needs at least two words, and it counts only while the latest switch is
    // "@enabled". Once seen, a later "@disabled" does not take it back.
    if (enabled && split_white(line).size() >= 2) patch_line = true;
  }
  if (patch_line && !build_id.empty()) return build_id;
  return std::nullopt;
}

bool build_id_matches(std::string_view patch_id, std::string_view module_id) {
  const std::string patch = ascii_lower(trim_white(patch_id));
  const std::string module = ascii_lower(trim_white(module_id));
  if (!is_build_id(patch) || module.size() != 64 || !all_hex(module)) return false;
  if (patch.size() == 64) return patch == module;
  if (patch.size() > 64) return false;
  if (!module.starts_with(patch)) return false;
  const std::string_view rest = std::string_view(module).substr(patch.size());
  // A 16-digit id matches only if the module's other 48 digits are '0'; from 40 digits on, the
  // rest may be anything.
  return patch.size() >= 40 || std::all_of(rest.begin(), rest.end(), [](char c) { return c == '0'; });
}

std::optional<std::string> matching_module(std::string_view patch_id,
                                           const std::map<std::string, std::string>& module_ids) {
  for (const auto& [name, id] : module_ids)
    if (build_id_matches(patch_id, id)) return name;
  return std::nullopt;
}

}  // namespace tavo::mods
