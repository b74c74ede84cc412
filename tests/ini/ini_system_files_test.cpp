// The ini editor against real files that this machine's packages ship: each comes back byte for
// byte, and one value set in it changes that value and no other byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ini/ini.hpp"
#include "main/utf8_text.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kLargest = 1 << 20;

// Line endings all "\n" or all "\r\n"; a file that mixes them is written back with one kind.
bool one_kind_of_line_ending(const std::string& text) {
  size_t crlf = 0, lf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i > 0 && text[i - 1] == '\r') ++crlf;
    else ++lf;
  }
  return crlf == 0 || lf == 0;
}

std::vector<std::pair<fs::path, std::string>> system_ini_files() {
  std::vector<std::pair<fs::path, std::string>> files;
  for (const char* root : {"/etc", "/usr/share"}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code type_error;
      if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
      const std::string ext = it->path().extension().string();
      if (ext != ".ini" && ext != ".conf") continue;
      if (it->file_size(type_error) > kLargest || type_error) continue;
      std::string text = testing::read_text(it->path());
      if (!valid_utf8(text) || !one_kind_of_line_ending(text)) continue;
      files.emplace_back(it->path(), std::move(text));
    }
  }
  return files;
}

// The first key line under a named section: its section, its key as written and its index.
struct KeyLine {
  std::string section;
  std::string key;
  size_t index = 0;
};

std::optional<KeyLine> first_key_line(const IniDocument& doc) {
  std::optional<std::string> section;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    std::string_view line = trim_white(doc.lines[i]);
    if (line.empty()) continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      section = close == std::string_view::npos ? std::nullopt
                                                : std::optional<std::string>(trim_white(line.substr(1, close - 1)));
      continue;
    }
    if (line.front() == '#' || line.front() == ';' || !section || section->empty()) continue;
    size_t eq = doc.lines[i].find('=');
    if (eq == std::string::npos) continue;
    std::string key(trim_white(std::string_view(doc.lines[i]).substr(0, eq)));
    if (key.empty()) continue;
    return KeyLine{*section, key, i};
  }
  return std::nullopt;
}

TEST(IniSystemFiles, ReadBackAndEditedInPlace) {
  const auto files = system_ini_files();
  if (files.empty()) GTEST_SKIP() << "no .ini or .conf files under /etc and /usr/share";
  size_t edited = 0;
  for (const auto& [path, text] : files) {
    SCOPED_TRACE(path.string());
    auto read = ini_read_file(path);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(ini_to_string(*read), text);

    IniDocument doc = *read;
    auto target = first_key_line(doc);
    if (!target) {
      // No key under a section: a new section goes at the end, after what was there.
      ASSERT_TRUE(ini_set(doc, "tavo-probe", "probe", "1"));
      const std::string written = ini_to_string(doc);
      EXPECT_EQ(ini_get(ini_parse(written), "tavo-probe", "probe"), "1");
      std::string kept = text;
      if (read->trailing_newline) kept.resize(kept.size() - read->eol.size());
      EXPECT_TRUE(written.starts_with(kept));
      continue;
    }
    // The last line with that key is the one the editor changes; set the value it sees there.
    ASSERT_TRUE(ini_set(doc, target->section, target->key, "tavo probe value"));
    const std::string written = ini_to_string(doc);
    IniDocument again = ini_parse(written);
    EXPECT_EQ(ini_get(again, target->section, target->key), "tavo probe value");
    ASSERT_EQ(again.lines.size(), read->lines.size());
    size_t changed = 0;
    for (size_t i = 0; i < again.lines.size(); ++i) {
      if (again.lines[i] == read->lines[i]) continue;
      ++changed;
      // Only the value between the key's spacing and its inline comment differs.
      const std::string& before = read->lines[i];
      const std::string& after = again.lines[i];
      const size_t eq = before.find('=');
      ASSERT_NE(eq, std::string::npos);
      size_t prefix = eq + 1;
      while (prefix < before.size() && (before[prefix] == ' ' || before[prefix] == '\t')) ++prefix;
      EXPECT_EQ(after.substr(0, prefix), before.substr(0, prefix));
      const size_t value_at = after.find("tavo probe value", prefix);
      ASSERT_EQ(value_at, prefix);
      const std::string tail = after.substr(prefix + std::string("tavo probe value").size());
      EXPECT_TRUE(before.ends_with(tail));
    }
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(again.eol, read->eol);
    EXPECT_EQ(again.trailing_newline, read->trailing_newline);
    ++edited;
  }
  EXPECT_GT(edited, 0u) << "none of the files had a key under a section";
}

}  // namespace
}  // namespace tavo
