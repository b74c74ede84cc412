/*
 * Decides which upscaler features have their files in place. upscaler_files resolves the play
 * folder, game executable and launcher folder, turns them into an ordered candidate list per
 * family, and runs find_required_files on that list for each feature. Order matters throughout: a
 * configured folder comes first, and the first folder with a complete set wins.
 */
#include "streamline/upscaler_files.hpp"

#include <algorithm>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "play/play_files.hpp"

namespace tavo {
namespace {

const FileSet kStreamline = {"sl.interposer.dll", "sl.common.dll", "sl.dlss.dll", "nvngx_dlss.dll"};
// Contains every name in kStreamline, so a folder that passes the frame generation check also
// passes the plain DLSS check.
const FileSet kStreamlineFrameGen = {"sl.interposer.dll", "sl.common.dll",  "sl.dlss.dll",
                                     "nvngx_dlss.dll",    "sl.dlss_g.dll",  "sl.reflex.dll",
                                     "sl.pcl.dll",        "nvngx_dlssg.dll", "NvLowLatencyVk.dll"};

bool has_all(const fs::path& folder, const FileSet& set) {
  return std::all_of(set.begin(), set.end(), [&](const std::string& name) { return is_file(folder / name); });
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Compares paths as written, not on disk, so two spellings of one folder both stay in the list.
void add_once(std::vector<fs::path>& list, const fs::path& candidate) {
  if (std::find(list.begin(), list.end(), candidate) == list.end()) list.push_back(candidate);
}

Json to_json(const FileCheck& check) { return Json{{"found", check.found}, {"detail", check.detail}}; }

}  // namespace

Json to_json(const UpscalerFiles& files) {
  return Json{{"fsr_upscaling", to_json(files.fsr_upscaling)},
              {"fsr_framegen", to_json(files.fsr_framegen)},
              {"dlss", to_json(files.dlss)},
              {"dlss_framegen", to_json(files.dlss_framegen)}};
}

std::vector<fs::path> upscaler_candidate_dirs(std::string_view configured, std::string_view name, const fs::path& play,
                                              const fs::path& game_exe, const fs::path& exe_dir) {
  std::vector<fs::path> out;
  const std::string_view trimmed = trim_white(configured);
  if (!trimmed.empty()) {
    fs::path path = path_from_utf8(trimmed);
    if (is_file(path) && path.has_parent_path()) path = path.parent_path();
    out.push_back(path);
  }
  const fs::path exe_folder = game_exe.has_parent_path() ? game_exe.parent_path() : fs::path();
  // When the game executable has no parent path the first base is empty, which makes that
  // candidate a relative path.
  for (const fs::path& base : {exe_folder, exe_dir, play}) add_once(out, base / "upscalers" / fs::path(name));
  return out;
}

FileCheck find_required_files(const std::vector<fs::path>& candidates, const std::vector<FileSet>& sets,
                              std::string_view label) {
  // Folders are the outer loop, so an earlier folder with a later set beats a later folder with
  // the first set.
  for (const auto& folder : candidates)
    for (const auto& set : sets)
      if (has_all(folder, set)) return {true, display_path(folder)};
  // From here only the first set is described, so `sets` must not be empty.
  const FileSet& first = sets.front();
  for (const auto& folder : candidates) {
    std::vector<std::string> missing;
    for (const auto& name : first)
      if (!is_file(folder / name)) missing.push_back(name);
    // A folder with at least one of the files counts as partly filled. With four names, one
    // holding three gives 1 < 4 and is reported with the missing name; one holding none gives 4 <
    // 4 and is passed over.
    if (missing.size() < first.size()) return {false, fill("{} lacks {}", {display_path(folder), joined(missing)})};
  }
  std::vector<std::string> folders;
  for (const auto& folder : candidates) folders.push_back(display_path(folder));
  return {false, fill("{} not found in {}", {label, joined(folders)})};
}

Result<UpscalerFiles> upscaler_files(const Site& site, std::string_view fsr_dir, std::string_view dlss_dir) {
  Config config = site.load_config();
  auto repo = require_repo(config.repo_dir, site.install);
  if (!repo) return std::move(repo).take_error();
  const fs::path play = play_folder(config.game_dir, *repo, site.install);
  const fs::path game_exe = game_executable(play, *repo, site.install);
  const fs::path exe_dir = site.install.exe_dir();

  std::vector<fs::path> fidelity = upscaler_candidate_dirs(fsr_dir, "fsr3", play, game_exe, exe_dir);
  // Both folder names are searched, "fsr3" ahead of "fsr". With a configured path that makes up to
  // 1 + 3 + 3 = 7 folders, since add_once drops the second copy of the configured one.
  for (const auto& folder : upscaler_candidate_dirs(fsr_dir, "fsr", play, game_exe, exe_dir)) add_once(fidelity, folder);

  std::vector<fs::path> streamline = upscaler_candidate_dirs(dlss_dir, "streamline", play, game_exe, exe_dir);
  if (!trim_white(dlss_dir).empty()) {
    // The configured folder is the first entry, because upscaler_candidate_dirs applies the same
    // trim test. Keeping only that entry means a configured folder that lacks files is reported,
    // not silently replaced by another.
    streamline.resize(1);
  } else {
    auto with_interposer = std::find_if(streamline.begin(), streamline.end(),
                                        [](const fs::path& folder) { return is_file(folder / "sl.interposer.dll"); });
    // Pins both DLSS checks to the first folder with the interposer, even if a later one is more
    // complete. Without such a folder the whole list stays, so the text can name every place
    // searched.
    if (with_interposer != streamline.end()) streamline = {*with_interposer};
  }

  UpscalerFiles files;
  // Either file alone is enough for upscaling, while frame generation below accepts only the
  // second.
  files.fsr_upscaling = find_required_files(fidelity, {{"amd_fidelityfx_upscaler_vk.dll"}, {"amd_fidelityfx_vk.dll"}},
                                            "amd_fidelityfx_upscaler_vk.dll");
  files.fsr_framegen =
      find_required_files(fidelity, {{"amd_fidelityfx_vk.dll"}}, "amd_fidelityfx_vk.dll (FidelityFX SDK v1.1.4)");
  files.dlss = find_required_files(streamline, {kStreamline}, "the Streamline files");
  files.dlss_framegen = find_required_files(streamline, {kStreamlineFrameGen}, "the Streamline frame generation files");
  return files;
}

}  // namespace tavo
