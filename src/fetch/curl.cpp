#include "fetch/curl.hpp"

#include <chrono>
#include <thread>

#include "main/format.hpp"
#include "main/utf8_text.hpp"

namespace tavo::fetch {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kPoll{250};

constexpr std::chrono::milliseconds kCancelSlice{25};

// curl's exit code for an answer larger than --max-filesize.
constexpr int kCurlTooLarge = 63;

uint64_t size_now(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

// Waits one poll interval, or less once the cancel flag is set.
void pause_unless_cancelled(const std::atomic<bool>& cancel) {
  for (auto waited = std::chrono::milliseconds(0); waited < kPoll && !cancel.load(); waited += kCancelSlice)
    std::this_thread::sleep_for(kCancelSlice);
}

// curl's exit codes for a proxy or host name that does not resolve, a connection refused, a
// time-out, and a connection that broke off while sending or receiving.
bool no_connection(int code) {
  return code == 5 || code == 6 || code == 7 || code == 28 || code == 55 || code == 56;
}

// The last line in which curl names its error ("curl: (N) ..."), else the last line it wrote.
std::string last_attempt(std::string_view err) {
  const std::string text = utf8_lossy(err);
  std::string last, last_error;
  for (std::string_view raw : split_lines(text)) {
    const std::string_view line = trim_white(raw);
    if (line.empty()) continue;
    last = line;
    if (line.starts_with("curl: (")) last_error = line;
  }
  return last_error.empty() ? last : last_error;
}

}  // namespace

std::string curl_failure(std::string_view lead, int code, std::string_view err) {
  std::string said = last_attempt(err);
  if (said.empty()) said = fill("curl exited with code {}", {std::to_string(code)});
  std::string text = std::string(lead) + said;
  if (!text.ends_with('.') && !text.ends_with('!') && !text.ends_with('?')) text += '.';
  if (no_connection(code)) text += " Check your internet connection and try again.";
  return text;
}

std::string size_mismatch_text(uint64_t actual, uint64_t expected) {
  return fill("The download has {} bytes, expected {}. Try again.", {std::to_string(actual), std::to_string(expected)});
}

std::string unknown_size_text(uint64_t limit) {
  return fill("The download is larger than {} MiB, far more than expected, so it was stopped.", {mib_text(limit)});
}

platform::ProcessSpec curl_command() {
  platform::ProcessSpec spec;
  spec.program = system_tool_path("curl.exe");
  spec.args = {"--fail", "--location", "--silent", "--show-error", "--user-agent", "tavo-launcher"};
  spec.no_window = true;
  spec.below_normal = true;
  return spec;
}

std::string allowed_protocols(const HostingAddresses& hosting) {
  bool http = false;
  for (const std::string* base : {&hosting.api_base, &hosting.web_base, &hosting.raw_base})
    http = http || base->starts_with("http://");
  return http ? "=http,https" : "=https";
}

std::vector<std::string> curl_url_arguments(const std::string& url, const HostingAddresses& hosting) {
  const std::string schemes = allowed_protocols(hosting);
  return {"--globoff", "--proto", schemes, "--proto-redir", schemes, "--", url};
}

platform::ProcessSpec download_command(const std::string& url, const fs::path& part, const HostingAddresses& hosting,
                                       const DownloadLimits& limits) {
  platform::ProcessSpec spec = curl_command();
  const std::string stall = std::to_string(limits.stall_seconds);
  // A stalled attempt has lasted as long as the retries may go on, so a stall ends the
  // download at once instead of once per retry.
  spec.args.insert(spec.args.end(), {"--retry", "3", "--retry-max-time", stall, "--speed-limit", "1024", "--speed-time", stall});
  const uint64_t most = limits.size > 0 ? limits.size : limits.unknown_size_limit;
  if (most > 0) spec.args.insert(spec.args.end(), {"--max-filesize", std::to_string(most)});
  spec.args.insert(spec.args.end(), {"--output", platform::path_text(part)});
  for (auto& arg : curl_url_arguments(url, hosting)) spec.args.push_back(std::move(arg));
  return spec;
}

Status follow_download(RunningTool& curl, const fs::path& part, const std::atomic<bool>& cancel,
                       std::string_view cancelled, const std::function<void(uint64_t)>& progress,
                       const DownloadLimits& limits) {
  const uint64_t size = limits.size;
  const uint64_t unknown_limit = limits.unknown_size_limit;
  for (;;) {
    if (curl.has_exited()) {
      auto code = curl.wait();
      if (!code) return fail(code.error());
      if (*code == 0) return {};
      // An answer that says it is larger than the limit of an unknown size.
      if (*code == kCurlTooLarge && size == 0 && unknown_limit > 0) return fail(unknown_size_text(unknown_limit));
      return fail(curl_failure("The download failed: ", *code, curl.err()));
    }
    if (cancel.load()) {
      curl.stop();
      return fail(std::string(cancelled));
    }
    // An answer without a length that sends more than the file has stops here, not at its end.
    const uint64_t arrived = size_now(part);
    if (size > 0 && arrived > size) {
      curl.stop();
      return fail(size_mismatch_text(size_now(part), size));
    }
    if (size == 0 && unknown_limit > 0 && arrived > unknown_limit) {
      curl.stop();
      return fail(unknown_size_text(unknown_limit));
    }
    progress(arrived);
    pause_unless_cancelled(cancel);
  }
}

}  // namespace tavo::fetch
