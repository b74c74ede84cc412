/*
 * Cuts the engine's raw output into lines and works out what each line tells the setup job.
 * LineSplitter takes chunks of any size and gives out finished lines; read_engine_line then sorts
 * a line by its prefix into progress, an error text or plain log output. A splitter holds one
 * unfinished line, so two streams need one each, and finish has to follow the last chunk or an
 * unterminated line is lost.
 */
#include "setup/engine_output.hpp"

#include "main/utf8_text.hpp"

namespace tavo::setup {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first two white-space-separated pieces as numbers, when both are.
std::optional<EngineProgress> two_counts(std::string_view text) {
  // Pieces after the second are ignored, so "5 20 files" gives 5 of 20 with the default message.
  auto pieces = split_white(text);
  if (pieces.size() < 2) return std::nullopt;
  auto done = parse_decimal_u64(pieces[0]);
  auto total = parse_decimal_u64(pieces[1]);
  if (!done || !total) return std::nullopt;
  return EngineProgress{*done, *total, std::string(kSettingUp)};
}

// "@progress <done> <total> <unused> <message>": the message is the rest of the line after the
// third single space, and may hold spaces or be empty.
std::optional<EngineProgress> progress_line(std::string_view rest) {
  auto progress = two_counts(rest);
  if (!progress) return std::nullopt;
  size_t at = 0;
  // "3 10 x Building shaders" has its third space after the x, so the message is "Building
  // shaders". With fewer than three spaces the default message stays.
  for (int spaces = 0; spaces < 3; ++spaces) {
    at = rest.find(' ', at);
    if (at == std::string_view::npos) return progress;
    ++at;
  }
  progress->message = std::string(rest.substr(at));
  return progress;
}

// "[<finished>/<total>] ..." as ninja writes it under the NINJA_STATUS the engine is given.
std::optional<EngineProgress> ninja_line(std::string_view line) {
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // The caller has seen "[" at position 0, so the closing bracket is at 1 or later and close - 1
  // cannot wrap. "[12/340] CXX" leaves "12/340".
  std::string_view inside = line.substr(1, close - 1);
  size_t slash = inside.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto done = parse_decimal_u64(trim_white(inside.substr(0, slash)));
  auto total = parse_decimal_u64(trim_white(inside.substr(slash + 1)));
  if (!done || !total) return std::nullopt;
  return EngineProgress{*done, *total, std::string(kSettingUp)};
}

}  // namespace

EngineLine read_engine_line(std::string_view line) {
  constexpr std::string_view kProgress = "@progress ";
  constexpr std::string_view kScan = "scan: ";
  constexpr std::string_view kError = "@error ";
  EngineLine out;
  if (starts_with(line, kProgress)) {
    out.progress = progress_line(line.substr(kProgress.size()));
    // Progress reports stay out of the log, even one whose counts cannot be read.
    out.logged = false;
    return out;
  }
  if (starts_with(line, kScan))
    out.progress = two_counts(line.substr(kScan.size()));
  else if (starts_with(line, "["))
    out.progress = ninja_line(line);
  // An error line remains a log line as well; only its copy for the user gets its line breaks
  // back.
  if (starts_with(line, kError)) out.error = unescape_newlines(line.substr(kError.size()));
  return out;
}

std::string unescape_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound lets a backslash at the very end through as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

namespace {

std::string finished_line(std::string_view raw) {
  std::string line = utf8_lossy(raw);
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

void LineSplitter::feed(std::string_view chunk, std::vector<std::string>& out) {
  while (!chunk.empty()) {
    size_t lf = chunk.find('\n');
    std::string_view piece = chunk.substr(0, lf);
    // Only the tail without a line feed is held back, and only while it fits; exactly kMaxLine
    // bytes still do.
    if (lf == std::string_view::npos && partial_.size() + piece.size() <= kMaxLine) {
      partial_.append(piece);
      return;
    }
    // The held part never exceeds kMaxLine, so the subtraction below cannot wrap, and the piece is
    // longer than the room left, so piece[take] exists. With 65,000 bytes held and 1,000 arriving,
    // 536 are taken at most.
    if (partial_.size() + piece.size() > kMaxLine) {
      // Cut at the limit, backing off to the start of a UTF-8 sequence so no character is split.
      size_t take = kMaxLine - partial_.size();
      for (size_t back = 0; back < 3 && take > 0 && (static_cast<unsigned char>(piece[take]) & 0xC0) == 0x80; ++back)
        --take;
      partial_.append(piece.substr(0, take));
      out.push_back(finished_line(partial_));
      partial_.clear();
      chunk.remove_prefix(take);
      // The rest of the chunk goes round again, so a very long line yields several pieces.
      continue;
    }
    if (partial_.empty()) {
      out.push_back(finished_line(piece));
    } else {
      partial_.append(piece);
      out.push_back(finished_line(partial_));
      partial_.clear();
    }
    // Reached only when a line feed was found, so lf is a real position and the step skips the
    // feed itself.
    chunk.remove_prefix(lf + 1);
  }
}

std::optional<std::string> LineSplitter::finish() {
  if (partial_.empty()) return std::nullopt;
  std::string line = finished_line(partial_);
  partial_.clear();
  return line;
}

}  // namespace tavo::setup
