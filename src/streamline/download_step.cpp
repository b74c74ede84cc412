/*
 * Fetches one file under a partial name, checks it and renames it, and offers the folder and copy
 * helpers the download jobs build on. A file gets its final name in the work folder only after its
 * size and digest match. Failures come back as a Status with a full sentence, which callers pass
 * on unchanged.
 */
#include "streamline/download_step.hpp"

#include "fetch/curl.hpp"
#include "fetch/tool_run.hpp"
#include "main/format.hpp"
#include "main/sha256.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "play/play_files.hpp"

namespace tavo {
namespace {

// A missing or unreadable file counts as 0 bytes, so verify reports it as a size mismatch when a
// nonzero size is expected.
uint64_t size_or_zero(const fs::path& file) {
  std::error_code ec;
  const uint64_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

Status verify(const fs::path& part, const DownloadAsset& asset) {
  const uint64_t size = size_or_zero(part);
  // The size is compared first because it is cheap: a truncated file is refused without being read
  // and hashed.
  if (size != asset.size)
    return fail(fetch::size_mismatch_text(size, asset.size));
  auto digest = sha256_file(part);
  if (!digest) return std::move(digest).take_error();
  // Compared as text, so the expected digest must be spelled exactly as sha256_file writes it.
  if (*digest != asset.sha256)
    return fail(fill("The download is damaged (SHA-256 {}, expected {}). Try again.", {*digest, asset.sha256}));
  return {};
}

}  // namespace

std::string unverifiable_text(const DownloadAsset& asset) {
  return fill("This build cannot verify {}: it has no SHA-256 for that file, so nothing is downloaded.", {asset.name});
}

Status bail_if_download_cancelled(const DownloadShared& shared) {
  if (shared.cancel.load()) return fail(std::string(kDownloadCancelled));
  return {};
}

Status download_asset(const DownloadShared& shared, const DownloadAsset& asset, const fs::path& work,
                      const HostingAddresses& hosting, const std::function<void(uint64_t)>& progress) {
  // start_download refuses such a set already; this check holds for callers that come here
  // directly.
  if (asset.sha256.empty()) return fail(unverifiable_text(asset));
  const fs::path target = work / asset.name;
  // Appends to the file name rather than adding a path component: "a.zip" becomes "a.zip.part".
  fs::path part = target;
  part += ".part";
  std::error_code ignored;
  // A partial file from an earlier try would otherwise be there when curl starts. That none exists
  // is the normal case, so the error is ignored.
  fs::remove(part, ignored);

  const fetch::DownloadLimits limits{asset.size};
  auto started = fetch::RunningTool::start(fetch::download_command(asset.url, part, hosting, limits));
  if (!started) return fail(fill("cannot run curl.exe: {}", {started.error()}));
  // Blocks until the transfer ends or fails, or the cancel flag is set, and calls progress
  // meanwhile.
  if (Status followed = fetch::follow_download(**started, part, shared.cancel, kDownloadCancelled, progress, limits);
      !followed)
    return followed;

  // Checking comes before the rename, so a damaged file never appears under the target name.
  if (Status checked = verify(part, asset); !checked) return checked;
  if (Status renamed = platform::replace_file(part, target); !renamed)
    return fail(fill("cannot rename {}: {}", {platform::path_text(part), renamed.error()}));
  return {};
}

Status clear_folder(const fs::path& folder) {
  // A folder that does not exist is a success, which lets run_download_job call this before the
  // first run as well as after each one.
  if (!exists_no_follow(folder)) return {};
  if (Status removed = remove_path(folder); !removed)
    return fail(fill("cannot clear {}: {}", {platform::path_text(folder), removed.error()}));
  return {};
}

Status install_file(const fs::path& from, const fs::path& to) {
  Status copied = copy_file_over(from, to);
  if (!copied)
    return fail(fill("cannot copy {} to {}: {}", {platform::path_text(from), platform::path_text(to), copied.error()}));
  return {};
}

}  // namespace tavo
