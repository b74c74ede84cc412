/*
 * Turns a fixed table of files into a download set and carries that set out. The set supplies the
 * addresses, sizes and names, so the run itself never reads the table. Files are fetched one after
 * another into a work folder, with progress reported across the whole set through the shared
 * state. Installing starts only once every fetch has succeeded, and the first error or a cancel
 * ends the run.
 */
#include "fsr/fsr_download.hpp"

#include "main/format.hpp"
#include "platform/platform.hpp"
#include "streamline/download_job.hpp"
#include "streamline/download_step.hpp"

namespace tavo::fsr {
namespace {

namespace fs = std::filesystem;

struct FsrFile {
  const char* name;
  // In bytes; progress over the whole set is counted in these sizes.
  uint64_t size;
  const char* path;    // below the raw-file address
  const char* sha256;  // empty: no digest is known for it
};

// The files in download order. The v2.4.0 licence has no published digest this build knows.
constexpr FsrFile kFsrFiles[] = {
    {"amd_fidelityfx_loader_vk.dll", 39184,
     "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/amd_fidelityfx_loader_vk.dll",
     "38a56a01fb3565c0757d9f5c1e4e69de4b65e5f2e5769b323b200dc1f142bab9"},
    {"amd_fidelityfx_upscaler_vk.dll", 36135696,
     "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/signedbin/amd_fidelityfx_upscaler_vk.dll",
     "4a7e895af6e0b615d40a84d59eb8c2b1054ad91cdd0c739567940270d51bdab7"},
    {"license-FidelityFX-v2.4.0.md", 65770, "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v2.4.0/Kits/FidelityFX/docs/license.md",
     ""},
    {"amd_fidelityfx_vk.dll", 9332432, "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v1.1.4/PrebuiltSignedDLL/amd_fidelityfx_vk.dll",
     "a1624cc4238fef046f30c4d80ce3f47be63fc5f5373f49e3ee9edb9960f54c78"},
    {"LICENSE-FidelityFX-v1.1.4.txt", 1115, "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK/v1.1.4/LICENSE.txt",
     "82cf74fc23885107c7f69249ac3f1dac55898ff68320eb2c753984cae6b2d78a"},
};

}  // namespace

DownloadSet fsr_download_set(const HostingAddresses& hosting, const DownloadChecks& checks) {
  DownloadSet set;
  set.kind = "fsr";
  set.label = "FSR";
  set.version = "2.4.0 / 1.1.4";
  set.repo_url = hosting.web_base + "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK";
  set.license = "AMD FidelityFX SDK Binary EULA (v2.4.0) + MIT (v1.1.4)";
  set.folder = "fsr3";
  for (const FsrFile& file : kFsrFiles) {
    // The table's path begins with a slash and is appended directly to the raw-file address.
    set.assets.push_back({file.name, hosting.raw_base + file.path, file.size, file.sha256});
    set.installs.emplace_back(file.name);
  }
  // Comes after the loop, so that the checks are handed a set whose assets are already listed.
  apply_checks(set, checks.fsr);
  return set;
}

std::string fsr_progress_text(size_t number, size_t count, uint64_t done, uint64_t total) {
  return fill("Downloading AMD FidelityFX ({}/{}: {} of {} MiB)",
              {std::to_string(number), std::to_string(count), mib_text(done, 1), mib_text(total, 1)});
}

void set_fsr_progress(DownloadShared& shared, const DownloadSet& set, std::string phase, uint64_t done,
                      std::string message) {
  set_download_progress(shared, std::move(phase), done, set.total_bytes(), std::move(message));
}

Result<DownloadStatus> run_fsr_download(DownloadShared& shared, const DownloadSet& set, const fs::path& d,
                                        const HostingAddresses& hosting) {
  const fs::path work = d / ".download";
  const uint64_t total = set.total_bytes();
  // The listed sizes of the files already fetched. With the table's sizes, the second file starts
  // at 39184, and 1000 bytes into it the progress reads 40184.
  uint64_t finished = 0;
  for (size_t i = 0; i < set.assets.size(); ++i) {
    // Asked before each file, so a cancel that arrives between two files starts no further
    // download.
    if (Status s = bail_if_download_cancelled(shared); !s) return std::move(s).take_error();
    Status fetched = download_asset(shared, set.assets[i], work, hosting, [&](uint64_t n) {
      set_fsr_progress(shared, set, "download", finished + n,
                       fsr_progress_text(i + 1, set.assets.size(), finished + n, total));
    });
    if (!fetched) return std::move(fetched).take_error();
    // Adds the listed size and not the last count the callback heard, so the sum reaches exactly
    // `total` after the last file.
    finished += set.assets[i].size;
  }
  // The last look at the cancel flag here: the install loop below does not ask again.
  if (Status s = bail_if_download_cancelled(shared); !s) return std::move(s).take_error();

  set_fsr_progress(shared, set, "install", total, "Installing");
  // A loop of its own, so a failed or cancelled download returns before any file of the set is
  // installed into `d`.
  for (const auto& asset : set.assets)
    if (Status s = install_file(work / asset.name, d / asset.name); !s) return std::move(s).take_error();
  return DownloadStatus{"done", "done", total, total,
                        fill("AMD FidelityFX v2.4.0 / v1.1.4 installed in {}.", {platform::path_text(d)})};
}

}  // namespace tavo::fsr
