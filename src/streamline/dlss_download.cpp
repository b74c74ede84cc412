/*
 * Builds the description of the DLSS download and does its work once start_download has put it on
 * a worker thread. The set made here names one archive. The run fetches it through download_asset,
 * unpacks the listed members into a stage folder and copies them into the install folder. Each
 * step returns its failure as text, which run_download_job turns into the final error status.
 * Progress goes through the shared status under its mutex, and the cancel flag is read between
 * steps.
 */
#include "streamline/dlss_download.hpp"

#include "fetch/tar.hpp"
#include "fetch/tool_run.hpp"
#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "streamline/download_job.hpp"
#include "streamline/download_step.hpp"

namespace tavo::streamline {
namespace {

namespace fs = std::filesystem;

// Size and digest belong to the archive of kVersion, so the three change together. They are
// defaults: a row in the checks with the archive's name replaces both.
constexpr uint64_t kArchiveSize = 276016170;
constexpr std::string_view kArchiveSha256 = "32041e51db0cab709a271b72a352281b690c2abbd669a827809401a5dd23956b";

// Looks at the entry itself without following links, so a symbolic link does not count as a file
// even when its target is one.
bool staged_file(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(file, ec)) && !ec;
}

Status unpack(const fs::path& archive, const fs::path& stage) {
  platform::ProcessSpec spec = fetch::tar_extract_command(archive, stage);
  // Naming the members limits extraction to the files that get installed instead of the whole SDK.
  for (std::string_view member : kStreamlineFiles) spec.args.emplace_back(member);
  auto run = fetch::run_tool(spec);
  if (!run) return fail(fill("cannot unpack (tar.exe / unzip): {}", {run.error()}));
  const std::string said(trim_white(utf8_lossy(run->err)));
  // A stage that cannot be read counts as holding something foreign.
  auto foreign = fetch::foreign_stage_entry(stage);
  // An empty string means nothing foreign was found; a failed scan becomes "." and so is refused
  // too. This comes before the member check, so a foreign entry is reported first.
  if (const std::string odd = foreign ? *foreign : std::string("."); !odd.empty())
    return fail(fill("Unpacking failed: the archive holds {}, which is neither a regular file nor a folder.", {odd}));
  // A missing member is reported ahead of the exit code, so the message names the file and carries
  // the tool's error output.
  for (std::string_view member : kStreamlineFiles)
    if (!staged_file(stage / fs::path(member)))
      return fail(fill("Unpacking failed ({} is missing): {}", {member, said}));
  // With every member there, tar's own verdict decides: a warning passes, an error fails.
  return fetch::tar_outcome(run->code, run->err, fetch::tool_name(spec));
}

}  // namespace

DownloadSet dlss_download_set(const HostingAddresses& hosting, const DownloadChecks& checks) {
  const std::string version(kVersion);
  DownloadSet set;
  set.kind = "dlss";
  set.label = "DLSS";
  set.version = version;
  set.repo_url = hosting.web_base + "/NVIDIA-RTX/Streamline/releases/tag/v" + version;
  set.license = "NVIDIA RTX SDKs License + MIT";
  set.folder = "streamline";
  const std::string archive = "streamline-sdk-v" + version + ".zip";
  set.assets = {{archive, hosting.web_base + "/NVIDIA-RTX/Streamline/releases/download/v" + version + "/" + archive,
                 kArchiveSize, std::string(kArchiveSha256)}};
  // Only the file name is kept: "bin/x64/sl.dlss.dll" becomes "sl.dlss.dll". clear_leftovers
  // builds the temporary names it removes from this list, so it must match what the install loop
  // writes.
  for (std::string_view member : kStreamlineFiles)
    set.installs.push_back(platform::path_text(fs::path(member).filename()));
  // Must follow the filling of assets, since it changes the entries already there.
  apply_checks(set, checks.dlss);
  return set;
}

std::string dlss_progress_text(std::string_view version, uint64_t done, uint64_t total) {
  return fill("Downloading NVIDIA Streamline {} ({} of {} MiB)", {version, mib_text(done), mib_text(total)});
}

void set_dlss_progress(DownloadShared& shared, std::string phase, uint64_t done, uint64_t total, std::string message) {
  set_download_progress(shared, std::move(phase), done, total, std::move(message));
}

Result<DownloadStatus> run_dlss_download(DownloadShared& shared, const DownloadSet& set, const fs::path& d,
                                         const HostingAddresses& hosting) {
  const fs::path work = d / ".download";
  // Needs a set with at least one asset, as dlss_download_set makes it.
  const DownloadAsset& archive = set.assets.front();
  const uint64_t total = archive.size;
  Status fetched = download_asset(shared, archive, work, hosting, [&](uint64_t n) {
    set_dlss_progress(shared, "download", n, total, dlss_progress_text(set.version, n, total));
  });
  if (!fetched) return std::move(fetched).take_error();
  set_dlss_progress(shared, "verify", total, total, "Checking the download");
  if (Status s = bail_if_download_cancelled(shared); !s) return std::move(s).take_error();

  set_dlss_progress(shared, "unpack", 0, 0, "Unpacking");
  const fs::path stage = work / "stage";
  std::error_code ec;
  fs::create_directories(stage, ec);
  if (ec) return fail(fill("cannot create {}: {}", {platform::path_text(stage), platform::error_text(ec)}));
  if (Status s = unpack(work / archive.name, stage); !s) return std::move(s).take_error();
  // The last look at the cancel flag. The loop below does not read it, so a cancel cannot stop the
  // install between two files.
  if (Status s = bail_if_download_cancelled(shared); !s) return std::move(s).take_error();

  set_dlss_progress(shared, "install", 0, 0, "Installing");
  for (std::string_view member : kStreamlineFiles) {
    const fs::path source = stage / fs::path(member);
    if (Status s = install_file(source, d / source.filename()); !s) return std::move(s).take_error();
  }
  // Returned, not stored here: run_download_job publishes it after the work folder is cleared and
  // the lock released.
  return DownloadStatus{"done", "done", 0, 0,
                        fill("NVIDIA Streamline {} is installed in {}.", {set.version, platform::path_text(d)})};
}

}  // namespace tavo::streamline
