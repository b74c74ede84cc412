#pragma once
// The format-preserving editor of the runtime's ini files (drav.ini, controls.ini). A document
// keeps the file as its lines, so everything the launcher does not own (comments, blank lines,
// key spelling, spacing around "=", inline comments, unknown sections, line endings) is written
// back exactly as it was read. No state of its own: callers read, edit and write a file whole.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/result.hpp"

namespace tavo {

struct IniDocument {
  std::vector<std::string> lines;  // each without its line ending
  std::string eol = "\n";          // "\r\n" when the parsed text held one anywhere
  bool trailing_newline = false;   // the parsed text ended with "\n"
  bool bom = false;                // the text began with a UTF-8 byte-order mark, kept on writing

  bool operator==(const IniDocument&) const = default;
};

// Section-dot-key (both folded to lower case) -> value.
using IniValues = std::map<std::string, std::string>;

// A UTF-8 byte-order mark at the start is kept aside, so the first header is found after it.
IniDocument ini_parse(std::string_view text);
std::optional<IniDocument> ini_parse_optional(const std::optional<std::string>& text);

// Why a file's bytes are not ini text the editor may change: a UTF-16 or UTF-32 byte-order
// mark, or a NUL byte. None for text, UTF-8 or not: the grammar's marks are ASCII, so a file in
// an 8-bit code page is edited as its bytes.
std::optional<std::string> ini_text_refusal(const std::filesystem::path& path, std::string_view bytes);

// None when the file cannot be read for any reason, or is not ini text. The document holds the
// file's bytes: lines that are not UTF-8 are written back as they were read.
std::optional<IniDocument> ini_read_file(const std::filesystem::path& path);
// A file about to be changed: none when it does not exist (a link to nothing included);
// "cannot read {}: {}" when it is there but cannot be read (a pipe or a folder included); the
// text refusal when it is not ini text, so that it is left as it is.
Result<std::optional<IniDocument>> ini_load_for_edit(const std::filesystem::path& path);
std::string ini_to_string(const IniDocument& doc);

// The value a reader sees, as the file's bytes hold it; none when the key is absent. The last of
// duplicate keys wins.
std::optional<std::string> ini_get(const IniDocument& doc, std::string_view section,
                                   std::string_view key);

// Sets one value in place, keeping the line's key spelling, spacing and inline comment, or adds
// the key after the last non-blank line of its section, or appends the section. Line breaks in
// the value are removed. Refuses names that could not be found again once written (a line
// break, "]" in a section, "=" in a key, a key that would read as a comment or header, a blank
// section or key), and a NUL anywhere, which would leave the file unreadable as text; the
// document is then unchanged.
Status ini_set(IniDocument& doc, std::string_view section, std::string_view key,
               std::string_view value);

// Whether ini_set writes the value so that it reads back exactly, in any document. Not so for a
// line break, or for a double quote in a value that would need quotes (blanks at an end, " ;" or
// " #", a quote at its start): the grammar has no way to escape one.
bool ini_value_fits(std::string_view value);

// Every key under a named section; keys above the first header are left out.
IniValues ini_flatten(const IniDocument& doc);
IniValues ini_flatten(const std::optional<IniDocument>& doc);

}  // namespace tavo
