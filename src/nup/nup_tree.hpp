#pragma once
// Walking the folder trees of a table of contents. The walk checks every record it meets, in
// the order the unpacker would meet it, so one checking pass before anything is deleted and
// the unpacking pass after it see the same tree.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "main/result.hpp"
#include "nup/nup_format.hpp"

namespace tavo::nup {

namespace fs = std::filesystem;

// What a walk does at each folder and file; the walk itself only checks and recurses.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  virtual Status folder(const fs::path& destination) = 0;
  virtual Status file(const FileRecord& record, const std::string& name,
                      const fs::path& destination) = 0;
};

class TreeWalk {
 public:
  TreeWalk(const Toc& toc, uint64_t package_length);

  // Walks the tree below `root` into `destination`. A folder that is its own ancestor is too
  // deep at once; a folder met a second time within the tree makes the tree invalid.
  Status walk(uint64_t root, const fs::path& destination, TreeVisitor& visitor);

 private:
  enum Mark : uint8_t { unseen, on_path, done };
  Status extract_nup_folder(uint64_t index, const fs::path& destination, unsigned depth,
                            TreeVisitor& visitor);
  Status check_file(const FileRecord& record, const std::string& name) const;

  const Toc& toc_;
  uint64_t package_length_;
  std::vector<uint8_t> marks_;   // per folder, for the tree being walked
  std::vector<uint64_t> marked_;  // the folders to unmark before the next walk
};

// The checked size after unpacking of everything below a folder: fails as the walk does.
Result<uint64_t> nup_subtree_size(TreeWalk& walk, uint64_t folder);

// One content to unpack, with the trees it gives (kNoFolder for none or not chosen).
struct NupJob {
  Kind kind = Kind::base;
  uint32_t root = 0;
  uint32_t exefs = kNoFolder;
  uint32_t romfs = kNoFolder;
  fs::path destination;  // relative to the unpack folder
};

// One job per base game, update and add-on, in table order. Of several base games only the
// chosen one gives exefs and only the chosen one gives romfs.
std::vector<NupJob> plan_nup_jobs(const Toc& toc);

}  // namespace tavo::nup
