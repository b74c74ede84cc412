/*
 * Turns the end of a game run into a status: whether it counts as a crash, which output files
 * exist, and one message for the user. The files are collected first, each marked fresh if it was
 * written during the run, and only fresh ones may explain the exit, so leftovers of an earlier run
 * are ignored. The message then comes from the exit result, the text of the fatal or crash file,
 * or the bare exit code, in that order of preference.
 */
#include "play/exit_analysis.hpp"

#include <cstdio>

#include "main/format.hpp"
#include "main/utf8_text.hpp"
#include "play/play_files.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// A file counts as written during the run despite a coarse or slightly behind file clock.
constexpr auto kFreshSlack = std::chrono::seconds(2);

// Both prefixes are compared byte for byte, case included, so they must stay equal to the text
// found in the game's files.
constexpr std::string_view kProcessorNote = "pylk cannot start on this processor";
constexpr std::string_view kCausePrefix = "LIKELY CAUSE: ";

// This text or the next one is shown for exit code 4 with a processor verdict; has_build_flavour
// decides which.
constexpr std::string_view kRebuildForProcessor =
    "tavo.exe stopped before the game started: it was built for a processor with features this one "
    "lacks (pylk_fatal.txt says which). Run Set up again: it builds the version of the game for this "
    "processor.";
constexpr std::string_view kProcessorTooOld =
    "tavo.exe stopped before the game started: this processor lacks CMPXCHG16B, SSE4.2 or POPCNT, "
    "which the game needs (an Intel Core i3 / i5 / i7 of 2008 or an AMD FX of 2011, or newer). "
    "pylk_fatal.txt says which.";

// A file missing from the list gives the same answer as a stale one.
bool is_fresh(const std::vector<GameFile>& files, std::string_view name) {
  for (const auto& file : files)
    if (file.name == name) return file.fresh;
  return false;
}

// UTF-8 text of a file; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The words of a text joined by single spaces.
std::string collapse_white_space(std::string_view text) {
  // A gap is only remembered, and written when another word follows, so white space at either end
  // leaves nothing: " a \r\n b " becomes "a b".
  std::string out;
  bool gap = false;
  for (size_t pos = 0; pos < text.size();) {
    Utf8Step step = decode_utf8(text, pos);
    if (step.valid && is_white_space(step.code_point)) {
      gap = true;
    } else {
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.append(text.substr(pos, step.length));
    }
    pos += step.length;
  }
  return out;
}

// Both fields can be set, when the fatal file points to the processor and the crash file names a
// cause; the message then wins.
struct FileVerdict {
  std::optional<std::string> message;
  bool processor = false;  // the fatal file names the processor, or could not be read
};

// A fresh fatal file speaks first: its text after the title line, or the processor note; then
// the cause line of a fresh crash file.
FileVerdict read_verdict(const fs::path& play, const std::vector<GameFile>& files) {
  FileVerdict verdict;
  if (is_fresh(files, "pylk_fatal.txt")) {
    auto text = read_utf8(play / "pylk_fatal.txt");
    // An unreadable or empty fatal file lands here too; analyse_game_exit acts on the flag only
    // together with exit code 4.
    if (!text || text->empty() || text->starts_with(kProcessorNote)) {
      verdict.processor = true;
    } else {
      // "Title\nNo  video\r\ndevice" gives "No video device"; a text without a line break is used
      // whole.
      const size_t newline = text->find('\n');
      std::string words =
          collapse_white_space(newline == std::string::npos ? *text : std::string_view(*text).substr(newline + 1));
      if (!words.empty()) verdict.message = std::move(words);
    }
  }
  // Also reached when the fatal file was fresh but gave no words, such as a title line with
  // nothing after it.
  if (!verdict.message && is_fresh(files, "pylk_crash.txt")) {
    std::string text = read_utf8(play / "pylk_crash.txt").value_or("");
    std::string_view first = std::string_view(text).substr(0, text.find('\n'));
    // The split was at the line feed, so a CRLF file leaves its carriage return behind.
    if (first.ends_with('\r')) first.remove_suffix(1);
    if (first.starts_with(kCausePrefix)) {
      std::string_view cause = trim_white(first.substr(kCausePrefix.size()));
      if (!cause.empty()) verdict.message = fill("The game stopped: {}", {cause});
    }
  }
  return verdict;
}

}  // namespace

// Files that do not exist are left out; one whose write time cannot be read is listed, but not as
// fresh.
std::vector<GameFile> collect_game_files(const fs::path& play, std::chrono::system_clock::time_point start) {
  std::vector<GameFile> files;
  for (std::string_view name : kGameOutputFiles) {
    const fs::path path = play / name;
    std::error_code ec;
    if (!fs::exists(fs::status(path, ec)) || ec) continue;
    const auto written = fs::last_write_time(path, ec);
    // With a start at 12:00:00, a file stamped 11:59:58.5 is fresh and one stamped 11:59:57 is
    // not.
    const bool fresh = !ec && std::chrono::file_clock::to_sys(written) + kFreshSlack >= start;
    files.push_back(GameFile{std::string(name), fresh});
  }
  return files;
}

std::string exit_code_message(int32_t code) {
  char hex[16];
  // The cast shows a negative code as its 32-bit pattern: -1073741819 prints as C0000005.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(code));
  return fill("tavo.exe exited with code {} (0x{}).", {std::to_string(code), hex});
}

GameStatus analyse_game_exit(const fs::path& play, const Result<int32_t>& exit,
                             std::chrono::system_clock::time_point start,
                             const std::function<bool()>& has_build_flavour) {
  GameStatus status;
  status.state = "exited";
  status.files = collect_game_files(play, start);
  bool fresh_problem = false;
  // A fresh pylk.log says nothing about a problem; any other fresh file marks the run as crashed,
  // even with exit code 0.
  for (const auto& file : status.files) fresh_problem = fresh_problem || (file.fresh && file.name != "pylk.log");
  status.crashed = fresh_problem || !exit.ok() || *exit != 0;
  if (exit.ok()) status.code = *exit;

  const FileVerdict verdict = read_verdict(play, status.files);
  // The order matters: a lost process has no code to read, so *exit is touched only after this
  // test, and exit code 0 reads as normal whatever the files say.
  if (!exit.ok())
    status.message = fill("Lost track of tavo.exe: {}", {exit.error()});
  else if (*exit == 0)
    status.message = "tavo.exe exited normally.";
  else if (verdict.message)
    status.message = *verdict.message;
  else if (*exit == 4 && verdict.processor)
    status.message = std::string(has_build_flavour() ? kRebuildForProcessor : kProcessorTooOld);
  else
    status.message = exit_code_message(*exit);
  return status;
}

}  // namespace tavo
