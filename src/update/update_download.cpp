/*
 * Fetches the package archive for a self-update and gives it its final name once its digest
 * matches. Two checks judge whether a release's asset name and address are acceptable. The
 * download itself goes from curl into a .part file, through the SHA-256 comparison, to a rename,
 * and reports its progress through the shared update state, whose cancel flag can also stop it.
 */
#include "update/update_download.hpp"

#include "fetch/curl.hpp"
#include "fetch/tool_run.hpp"
#include "main/format.hpp"
#include "main/sha256.hpp"
#include "main/utf8_text.hpp"

namespace tavo::update {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

// Two dots are refused anywhere in the name, so "a..b.zip" fails as well as "../b.zip".
bool usable_asset_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos || has_control_character(name)) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':') return false;
  return true;
}

bool usable_asset_url(std::string_view url, const HostingAddresses& hosting) {
  bool scheme = url.starts_with("https://");
  // The slash added to the base closes the host and port: without it a base ending in port 80
  // would also match port 8080.
  for (const std::string* base : {&hosting.web_base, &hosting.api_base})
    scheme = scheme || (base->starts_with("http://") && url.starts_with(*base + "/"));
  if (!scheme || has_control_character(url)) return false;
  for (size_t pos = 0; pos < url.size();) {
    // Decoding whole code points lets the test catch white space outside ASCII, and invalid UTF-8
    // is refused on the way.
    const Utf8Step step = decode_utf8(url, pos);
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

Status download_archive(UpdateReporter& reporter, const Release& release, const fs::path& archive,
                        const HostingAddresses& hosting, uint64_t unknown_size_limit) {
  fs::path part = archive;
  part += ".part";
  // Both names are cleared first, so that neither an earlier archive nor an earlier partial file
  // is taken for this download.
  remove_quietly(archive);
  remove_quietly(part);

  fetch::DownloadLimits limits;
  limits.size = release.size;
  limits.unknown_size_limit = unknown_size_limit;
  const platform::ProcessSpec spec = fetch::download_command(release.asset_url, part, hosting, limits);
  auto started = fetch::RunningTool::start(spec);
  if (!started) return fail(fill("cannot run {}: {}", {fetch::tool_name(spec), started.error()}));
  Status followed = fetch::follow_download(
      **started, part, reporter.shared().cancel, "Update cancelled.",
      [&](uint64_t done) {
        set_update_progress(reporter, "download", done, release.size,
                            download_message(release.asset_name, done, release.size));
      },
      limits);
  if (!followed) {
    remove_quietly(part);
    return followed;
  }

  set_update_progress(reporter, "verify", 0, 0, "Checking the download");
  auto digest = sha256_file(part);
  if (!digest) return std::move(digest).take_error();
  // The digests are compared as text, so the release's must use the same letter case as
  // sha256_file.
  if (*digest != release.sha256) {
    remove_quietly(part);
    return fail(fill("The download is damaged (SHA-256 {}, expected {}). Try again.", {*digest, release.sha256}));
  }
  // The rename comes last: the archive's name appears only after the digest has matched.
  const std::error_code ec = platform::rename_path(part, archive);
  if (ec) return fail(fill("cannot rename {}: {}", {platform::path_text(part), platform::error_text(ec)}));
  return {};
}

}  // namespace tavo::update
