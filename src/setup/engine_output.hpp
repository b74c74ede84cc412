#pragma once
// The build engine's output: the bytes of a pipe cut into lines, and what each line means to
// the setup job (progress, an error text for the user, or a log line).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::setup {

// The message of a progress report that names none.
inline constexpr std::string_view kSettingUp = "Setting up...";

struct EngineProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  std::string message;
};

struct EngineLine {
  std::optional<EngineProgress> progress;
  std::optional<std::string> error;  // the text of an "@error " line, line breaks restored
  bool logged = true;
};

// What one line (without its line ending) means.
EngineLine read_engine_line(std::string_view line);

// Every backslash followed by "n" turned into a line feed.
std::string unescape_newlines(std::string_view text);

// Cuts a byte stream into lines as it arrives: a line ends at a line feed; trailing carriage
// returns are dropped and bytes that are not UTF-8 become U+FFFD. Only the unfinished last
// line is held between chunks, and never more than kMaxLine bytes of it: a longer line (a
// progress bar redrawn with carriage returns for the whole build) is cut into pieces.
class LineSplitter {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;

  // The lines the chunk completes, appended to `out`.
  void feed(std::string_view chunk, std::vector<std::string>& out);
  // The last line when the stream ended without a line feed after it.
  std::optional<std::string> finish();

 private:
  std::string partial_;
};

}  // namespace tavo::setup
