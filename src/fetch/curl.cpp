#include "fetch/curl.hpp"

#include <chrono>
#include <thread>

#include "main/utf8_text.hpp"

namespace tavo::fetch {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kPoll{250};

constexpr std::chrono::milliseconds kCancelSlice{25};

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

}  // namespace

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

platform::ProcessSpec download_command(const std::string& url, const fs::path& part, const HostingAddresses& hosting) {
  platform::ProcessSpec spec = curl_command();
  for (const char* arg : {"--retry", "3", "--speed-limit", "1024", "--speed-time", "60", "--output"})
    spec.args.emplace_back(arg);
  spec.args.push_back(platform::path_text(part));
  for (auto& arg : curl_url_arguments(url, hosting)) spec.args.push_back(std::move(arg));
  return spec;
}

Status follow_download(RunningTool& curl, const fs::path& part, const std::atomic<bool>& cancel,
                       std::string_view cancelled, const std::function<void(uint64_t)>& progress) {
  for (;;) {
    if (curl.has_exited()) {
      auto code = curl.wait();
      if (!code) return fail(code.error());
      if (*code == 0) return {};
      return fail("The download failed: " + std::string(trim_white(utf8_lossy(curl.err()))));
    }
    if (cancel.load()) {
      curl.stop();
      return fail(std::string(cancelled));
    }
    progress(size_now(part));
    pause_unless_cancelled(cancel);
  }
}

}  // namespace tavo::fetch
