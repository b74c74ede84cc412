/*
 * Fetches a release archive with curl and gives it its final name only after its SHA-256 matches.
 * download_archive clears leftovers, starts the tool and lets follow_download poll it, reporting
 * progress from the size of the partial file on disk. The cancel flag is shared with whoever asks
 * for the stop and is read between polls. The two usable_ checks test a name and an address;
 * download_archive does not call them itself, so they belong before it.
 */
#include "update/update_download.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "main/format.hpp"
#include "main/sha256.hpp"
#include "main/utf8_text.hpp"
#include "update/system_tools.hpp"
#include "update/tool_run.hpp"

namespace tavo::update {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kPoll{250};

// A poll interval is slept in ten slices of this length, so a cancel is noticed after about 25 ms
// instead of 250.
constexpr std::chrono::milliseconds kCancelSlice{25};

// curl may not have created the file yet; that counts as 0 bytes, not as an error.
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

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

bool usable_asset_name(std::string_view name) {
  // Two dots are refused anywhere in the name, so even "a..b.zip" fails.
  if (name.empty() || name.find("..") != std::string_view::npos || has_control_character(name)) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':') return false;
  return true;
}

bool usable_asset_url(std::string_view url, const HostingAddresses& hosting) {
  bool scheme = url.starts_with("https://");
  // The added slash ends the host part: without it, a longer host name that merely begins with the
  // base would pass. The base must therefore be given without a trailing slash.
  for (const std::string* base : {&hosting.web_base, &hosting.api_base})
    scheme = scheme || (base->starts_with("http://") && url.starts_with(*base + "/"));
  if (!scheme || has_control_character(url)) return false;
  for (size_t pos = 0; pos < url.size();) {
    const Utf8Step step = decode_utf8(url, pos);
    // White space is judged by code point, so Unicode spaces are refused as well, and so is text
    // that is not valid UTF-8.
    if (!step.valid || is_white_space(step.code_point)) return false;
    const char32_t c = step.code_point;
    if (c == '[' || c == ']' || c == '{' || c == '}') return false;
    pos += step.length;
  }
  return true;
}

std::string download_message(std::string_view asset, uint64_t done, uint64_t total) {
  return fill("Downloading {} ({} of {} MiB)", {asset, mib_text(done), mib_text(total)});
}

platform::ProcessSpec download_command(const std::string& url, const fs::path& part, const HostingAddresses& hosting) {
  platform::ProcessSpec spec = curl_command();
  // There is no limit on the total time, so a large archive may take long; curl gives up only when
  // the speed stays below 1024 bytes a second for 60 seconds.
  for (const char* arg : {"--retry", "3", "--speed-limit", "1024", "--speed-time", "60", "--output"})
    spec.args.emplace_back(arg);
  spec.args.push_back(platform::path_text(part));
  for (auto& arg : curl_url_arguments(url, hosting)) spec.args.push_back(std::move(arg));
  return spec;
}

Status follow_download(RunningTool& curl, const fs::path& part, const std::atomic<bool>& cancel,
                       std::string_view cancelled, const std::function<void(uint64_t)>& progress) {
  for (;;) {
    // The exit is tested before the cancel flag, so a download that has already finished counts as
    // finished even if a cancel arrived during the last pause.
    if (curl.has_exited()) {
      // wait() also joins the reader of standard error, which makes err() complete for the failure
      // text below.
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

Status download_archive(UpdateReporter& reporter, const Release& release, const fs::path& archive,
                        const HostingAddresses& hosting) {
  fs::path part = archive;
  // Appends to the file name instead of adding a path component, so "x.zip" becomes "x.zip.part"
  // in the same folder.
  part += ".part";
  // Both old files go first, so the progress cannot start from the size of a leftover, and after a
  // failure no earlier archive stands under the final name.
  remove_quietly(archive);
  remove_quietly(part);

  const platform::ProcessSpec spec = download_command(release.asset_url, part, hosting);
  auto started = RunningTool::start(spec);
  if (!started) return fail(fill("cannot run {}: {}", {tool_name(spec), started.error()}));
  Status followed = follow_download(**started, part, reporter.shared().cancel, "Update cancelled.", [&](uint64_t done) {
    set_update_progress(reporter, "download", done, release.size, download_message(release.asset_name, done, release.size));
  });
  if (!followed) {
    remove_quietly(part);
    return followed;
  }

  set_update_progress(reporter, "verify", 0, 0, "Checking the download");
  auto digest = sha256_file(part);
  if (!digest) return std::move(digest).take_error();
  // A release without a SHA-256 digest has an empty value here, which no computed digest equals,
  // so its download is refused.
  if (*digest != release.sha256) {
    remove_quietly(part);
    return fail(fill("The download is damaged (SHA-256 {}, expected {}). Try again.", {*digest, release.sha256}));
  }
  // Renaming comes last, so a file under the archive's own name has passed the check.
  const std::error_code ec = platform::rename_path(part, archive);
  if (ec) return fail(fill("cannot rename {}: {}", {platform::path_text(part), platform::error_text(ec)}));
  return {};
}

}  // namespace tavo::update
