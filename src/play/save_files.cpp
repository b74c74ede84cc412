/*
 * Lists the regular files of a save tree with their sizes and times, and decides which names count
 * as saves. walk_save_tree gathers what it can reach without following links, then list_save_files
 * filters and sorts the result. Errors are not reported, so a missing or unreadable folder gives
 * an empty or shorter list, not a failure.
 */
#include "play/save_files.hpp"

#include <algorithm>
#include <chrono>

#include "main/system_helpers.hpp"
#include "platform/platform.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Folders entered below the listed one: files down to six levels are found.
constexpr int kListDepth = 6;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void walk_save_tree(const fs::path& folder, const std::string& prefix, int depth, std::vector<SaveFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (is_reparse_point(path)) continue;
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (status_ec) continue;
    std::string name = platform::path_text(path.filename());
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    if (fs::is_directory(status)) {
      // The listed folder is depth 0, so a/b/c/d/e/f/x.sav is found at depth 6, while a folder
      // inside f is not entered.
      if (depth < kListDepth) walk_save_tree(path, rel, depth + 1, out);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    SaveFile file;
    std::error_code size_ec;
    const uintmax_t size = it->file_size(size_ec);
    // A file whose size cannot be read is still listed, with 0 bytes.
    file.size = size_ec ? 0 : static_cast<uint64_t>(size);
    file.modified = file_mtime_secs(path);
    file.rel = std::move(rel);
    file.name = std::move(name);
    out.push_back(std::move(file));
  }
}

bool has_work_component(std::string_view rel) {
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    if (is_work_name(rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start))) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

Json to_json(const SaveFile& file) {
  return Json{{"rel", file.rel}, {"name", file.name}, {"size", file.size}, {"modified", file.modified}};
}

bool is_work_name(std::string_view name) { return name.find(".work.") != std::string_view::npos; }

uint64_t file_mtime_secs(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (ec) return 0;
  const auto since_epoch = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written))
                               .time_since_epoch()
                               .count();
  // Times before 1970 become 0, the same answer as for a time that cannot be read, because the
  // unsigned result cannot hold a negative count.
  return since_epoch > 0 ? static_cast<uint64_t>(since_epoch) : 0;
}

std::vector<SaveFile> list_save_files(const fs::path& folder) {
  std::vector<SaveFile> files;
  walk_save_tree(folder, "", 0, files);
  // The work test covers the folders in rel too, so slot.work.1/a.sav is dropped; .meta is tested
  // on the file name alone, so x.meta/a.sav stays.
  std::erase_if(files, [](const SaveFile& f) { return has_work_component(f.rel) || ends_with(f.name, ".meta"); });
  std::stable_sort(files.begin(), files.end(), [](const SaveFile& a, const SaveFile& b) { return a.rel < b.rel; });
  return files;
}

}  // namespace tavo
