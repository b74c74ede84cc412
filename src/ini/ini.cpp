#include "ini/ini.hpp"

#include <cstdint>
#include <system_error>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

namespace tavo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr std::string_view kSectionRefused =
    "Cannot set \"{}\" in section \"{}\": a section name cannot contain a line break, a NUL or \"]\".";
constexpr std::string_view kKeyRefused =
    "Cannot set \"{}\" in section \"{}\": a key name cannot contain a line break, a NUL or \"=\", or "
    "begin with \"#\", \";\" or \"[\".";
constexpr std::string_view kBlankRefused =
    "Cannot set \"{}\" in section \"{}\": the section and the key each need a name that is not empty or blank.";
constexpr std::string_view kNulRefused =
    "Cannot set \"{}\" in section \"{}\": a value cannot contain a NUL character, which would leave the "
    "file unreadable as text.";

bool is_blank(std::string_view line) { return trim_white(line).empty(); }

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// The folded name of a header line; none for every other line. Text after the first "]" is
// ignored, so a header may carry a comment.
std::optional<std::string> ini_section_name(std::string_view line) {
  std::string_view trimmed = trim_white(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return ascii_lower(trim_white(trimmed.substr(1, close - 1)));
}

// The position of the first "=" of a key line; none for every other line.
std::optional<size_t> ini_key_split(std::string_view line) {
  if (ini_section_name(line)) return std::nullopt;
  std::string_view rest = trim_white_start(line);
  if (!rest.empty() && (rest.front() == '#' || rest.front() == ';' || rest.front() == '['))
    return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return eq;
}

std::string folded_key(std::string_view line, size_t eq) {
  return ascii_lower(trim_white(line.substr(0, eq)));
}

// The "#" or ";" that starts an inline comment: a space or tab directly before it, so a marker
// at the first character is part of the value.
size_t find_inline_marker(std::string_view text) {
  for (size_t i = 1; i < text.size(); ++i)
    if ((text[i] == '#' || text[i] == ';') && is_space_or_tab(text[i - 1])) return i;
  return std::string_view::npos;
}

struct ValueSplit {
  std::string_view value;
  std::string_view tail;  // inline comment or trailing white space, kept by ini_set
};

// `text` has its leading white space removed already.
ValueSplit ini_split_value(std::string_view text) {
  if (!text.empty() && text.front() == '"') {
    size_t close = text.find('"', 1);
    if (close != std::string_view::npos)
      return {text.substr(0, close + 1), text.substr(close + 1)};
  }
  if (size_t marker = find_inline_marker(text); marker != std::string_view::npos) {
    size_t end = marker;
    while (end > 0 && is_space_or_tab(text[end - 1])) --end;
    return {text.substr(0, end), text.substr(end)};
  }
  std::string_view value = trim_white_end(text);
  return {value, text.substr(value.size())};
}

std::string ini_unquote(std::string_view value) {
  std::string_view trimmed = trim_white(value);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  return std::string(trimmed);
}

// What a reader sees of the text after a key line's "=".
std::string read_value(std::string_view value_text) {
  return ini_unquote(ini_split_value(trim_white_start(value_text)).value);
}

// Names are compared the way the file's own names are read: trimmed, ASCII case folded.
std::string wanted_name(std::string_view name) { return ascii_lower(trim_white(name)); }

// The section that each line belongs to, as a walk from the top sees it.
struct SectionWalk {
  std::string section;        // empty above the first header
  bool under_header = false;  // a header has been seen

  // Takes one line; true when it is a header.
  bool step(std::string_view line) {
    auto name = ini_section_name(line);
    if (!name) return false;
    section = std::move(*name);
    under_header = true;
    return true;
  }
};

// The line of the key in its section; the last match wins.
std::optional<size_t> ini_find(const IniDocument& doc, std::string_view section,
                               std::string_view key) {
  const std::string want_section = wanted_name(section);
  const std::string want_key = wanted_name(key);
  SectionWalk walk;
  std::optional<size_t> found;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    const std::string& line = doc.lines[i];
    if (walk.step(line) || walk.section != want_section) continue;
    auto eq = ini_key_split(line);
    if (eq && folded_key(line, *eq) == want_key) found = i;
  }
  return found;
}

std::string in_quotes(std::string_view value) { return fill("\"{}\"", {value}); }

// The value as written followed by the kept tail. Quotes protect leading or trailing white space
// and comment markers; a value holding a double quote cannot be quoted and is written as it is.
std::string value_with_tail(const std::string& value, std::string_view tail) {
  const bool has_quote = value.find('"') != std::string::npos;
  const bool needs_quotes = trim_white(value).size() != value.size() ||
                            find_inline_marker(value) != std::string::npos ||
                            (!value.empty() && value.front() == '"');
  std::string written = needs_quotes && !has_quote ? in_quotes(value) : value;
  std::string out = written + std::string(tail);
  if (read_value(out) == value) return out;
  // A kept tail can change how the plain form reads (an empty value before a kept comment would
  // read the comment as the value); the quoted form always reads back as written.
  if (!has_quote) return in_quotes(value) + std::string(tail);
  // A value that cannot be quoted and does not read back whole loses the old tail: the next
  // write could not tell that tail from the value's own text and would add it once more.
  return written;
}

// Shows a refused name on one line, its control characters written out.
std::string shown(std::string_view name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (byte < 0x20 || byte == 0x7F)
      out += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
    else
      out += c;
  }
  return out;
}

// A name that the grammar would read back differently could never be found again: every later
// write would add one more line, and a line break would inject lines of its own. A NUL would
// leave the file unreadable as text.
Status check_names(std::string_view section, std::string_view key) {
  // A blank section reads as the keys above the first header, which no reader lists; a blank
  // key as a line no reader asks for.
  if (trim_white(section).empty() || trim_white(key).empty()) return fail(fill(kBlankRefused, {shown(key), shown(section)}));
  const auto has_break = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (has_break(section) || section.find(']') != std::string_view::npos)
    return fail(fill(kSectionRefused, {shown(key), shown(section)}));
  std::string_view key_start = trim_white_start(key);
  bool reads_as_other_line = !key_start.empty() && (key_start.front() == '#' ||
                                                    key_start.front() == ';' ||
                                                    key_start.front() == '[');
  if (has_break(key) || key.find('=') != std::string_view::npos || reads_as_other_line)
    return fail(fill(kKeyRefused, {shown(key), shown(section)}));
  return {};
}

// The new key goes after the last non-blank line of the section's last occurrence, so blank
// lines that close the section stay below it; a missing section is appended.
void insert_key_line(IniDocument& doc, std::string_view section, std::string line) {
  const std::string want = wanted_name(section);
  SectionWalk walk;
  std::optional<size_t> last;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    walk.step(doc.lines[i]);
    if (walk.under_header && walk.section == want && !is_blank(doc.lines[i])) last = i;
  }
  if (last) {
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(*last + 1), std::move(line));
    return;
  }
  if (!doc.lines.empty() && !is_blank(doc.lines.back())) doc.lines.emplace_back();
  doc.lines.push_back(fill("[{}]", {section}));
  doc.lines.push_back(std::move(line));
}

}  // namespace

IniDocument ini_parse(std::string_view text) {
  IniDocument doc;
  doc.bom = text.starts_with(kUtf8Bom);
  if (doc.bom) text.remove_prefix(kUtf8Bom.size());
  doc.eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  doc.trailing_newline = !text.empty() && text.back() == '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      doc.lines.emplace_back(text.substr(start));  // a lone "\r" at the very end stays
      break;
    }
    size_t end = newline;
    if (end > start && text[end - 1] == '\r') --end;
    doc.lines.emplace_back(text.substr(start, end - start));
    start = newline + 1;
  }
  return doc;
}

std::optional<IniDocument> ini_parse_optional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ini_parse(*text);
}

std::optional<std::string> ini_text_refusal(const fs::path& path, std::string_view bytes) {
  constexpr std::string_view kOtherMarks[] = {std::string_view("\x00\x00\xFE\xFF", 4),
                                              std::string_view("\xFF\xFE\x00\x00", 4), "\xFE\xFF", "\xFF\xFE"};
  bool marked = false;
  for (std::string_view mark : kOtherMarks) marked = marked || bytes.starts_with(mark);
  if (!marked && bytes.find('\0') == std::string_view::npos) return std::nullopt;
  return fill("{} is not UTF-8 text, so the launcher leaves it as it is. Save it as UTF-8 and try again.",
              {platform::path_text(path)});
}

std::optional<IniDocument> ini_read_file(const fs::path& path) {
  auto loaded = ini_load_for_edit(path);
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

Result<std::optional<IniDocument>> ini_load_for_edit(const fs::path& path) {
  std::error_code ec;
  if (fs::status(path, ec).type() == fs::file_type::not_found) return std::optional<IniDocument>{};
  auto bytes = read_regular_file(path, UINT64_MAX);
  if (!bytes) return fail(fill("cannot read {}: {}", {platform::path_text(path), bytes.error()}));
  if (auto refusal = ini_text_refusal(path, *bytes)) return fail(std::move(*refusal));
  // The bytes as they are: a file in an 8-bit code page keeps every line an edit does not touch.
  return std::optional<IniDocument>(ini_parse(*bytes));
}

std::string ini_to_string(const IniDocument& doc) {
  std::string out;
  if (doc.bom) out += kUtf8Bom;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    if (i > 0) out += doc.eol;
    out += doc.lines[i];
  }
  if (doc.trailing_newline) out += doc.eol;
  return out;
}

std::optional<std::string> ini_get(const IniDocument& doc, std::string_view section,
                                   std::string_view key) {
  auto at = ini_find(doc, section, key);
  if (!at) return std::nullopt;
  std::string_view line = doc.lines[*at];
  return read_value(line.substr(*ini_key_split(line) + 1));
}

Status ini_set(IniDocument& doc, std::string_view section, std::string_view key,
               std::string_view value) {
  if (Status refused = check_names(section, key); !refused) return refused;
  if (value.find('\0') != std::string_view::npos) return fail(fill(kNulRefused, {shown(key), shown(section)}));
  std::string clean;
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;

  if (auto at = ini_find(doc, section, key)) {
    std::string& line = doc.lines[*at];
    const size_t eq = *ini_key_split(line);
    std::string_view text = std::string_view(line).substr(eq + 1);
    std::string_view rest = trim_white_start(text);
    // Up to the "=" and the white space after it, as the user wrote them.
    std::string head = line.substr(0, eq + 1 + (text.size() - rest.size()));
    line = head + value_with_tail(clean, ini_split_value(rest).tail);
    return {};
  }
  insert_key_line(doc, section, fill("{} = {}", {key, value_with_tail(clean, "")}));
  return {};
}

bool ini_value_fits(std::string_view value) {
  IniDocument doc;
  if (!ini_set(doc, "s", "k", value)) return false;
  return ini_get(doc, "s", "k") == value;
}

IniValues ini_flatten(const IniDocument& doc) {
  IniValues values;
  SectionWalk walk;
  for (const std::string& line : doc.lines) {
    if (walk.step(line) || walk.section.empty()) continue;
    auto eq = ini_key_split(line);
    if (!eq) continue;
    std::string_view view = line;
    values[fill("{}.{}", {walk.section, folded_key(view, *eq)})] = read_value(view.substr(*eq + 1));
  }
  return values;
}

IniValues ini_flatten(const std::optional<IniDocument>& doc) {
  return doc ? ini_flatten(*doc) : IniValues{};
}

}  // namespace tavo
