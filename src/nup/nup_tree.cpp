/*
 * Walks the folder trees of a package depth first, checks each folder and file against the table,
 * and calls a visitor for it. The same walk serves for adding up sizes and for writing files, so
 * what passes the first run is met in the same order in the second. Marks per folder catch loops
 * and shared folders within one tree. The job plan decides which trees are walked and where each
 * one lands.
 */
#include "nup/nup_tree.hpp"

#include "main/format.hpp"

namespace tavo::nup {

namespace {

constexpr const char* kTooDeep = "The .nup folder tree is too deep.";
constexpr const char* kTreeInvalid = "The .nup package tree is invalid.";

// Going through u8string makes the path read the bytes as UTF-8; on Windows a plain string would
// be taken in the local code page.
fs::path name_path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string title_folder(uint64_t title_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(16, '0');
  // Fills the 16 digits from the right, so leading zeros stay: 0x1F gives 000000000000001F.
  for (int i = 15; i >= 0; --i, title_id >>= 4) out[i] = kHex[title_id & 0xF];
  return out;
}

// Touches no disk, so a walk with it is a pure check that also yields the size. The total sticks
// at UINT64_MAX rather than wrap.
class SizeVisitor : public TreeVisitor {
 public:
  Status folder(const fs::path&) override { return {}; }
  Status file(const FileRecord& record, const std::string&, const fs::path&) override {
    total = record.size > UINT64_MAX - total ? UINT64_MAX : total + record.size;
    return {};
  }
  uint64_t total = 0;
};

}  // namespace

TreeWalk::TreeWalk(const Toc& toc, uint64_t package_length)
    : toc_(toc), package_length_(package_length), marks_(toc.folder_count(), unseen) {}

Status TreeWalk::walk(uint64_t root, const fs::path& destination, TreeVisitor& visitor) {
  // Only folders the last walk reached are reset, including those a failed walk left on_path.
  // Separate walks may therefore share a folder, though one walk may not meet it twice.
  for (uint64_t index : marked_) marks_[index] = unseen;
  marked_.clear();
  return extract_nup_folder(root, destination, 0, visitor);
}

Status TreeWalk::extract_nup_folder(uint64_t index, const fs::path& destination, unsigned depth,
                                    TreeVisitor& visitor) {
  // The root has depth 0, so a folder 64 levels below it still passes.
  if (depth > kMaxDepth) return fail(kTooDeep);
  if (index >= toc_.folder_count()) return fail("The .nup refers to a folder that does not exist.");
  // A cycle would only end at the depth limit, after walking every branch on its way there.
  if (marks_[index] == on_path) return fail(kTooDeep);
  // Shared folders would make the walk grow with every path that reaches them.
  if (marks_[index] == done) return fail(kTreeInvalid);
  marks_[index] = on_path;
  marked_.push_back(index);

  if (Status made = visitor.folder(destination); !made) return made;
  const FolderRecord& folder = toc_.folders[index];
  // The sum is made in 64 bits, then capped. A count that is far too large does no harm: the loop
  // fails at the first position past the child list.
  uint64_t end = std::min<uint64_t>(uint64_t{folder.first_child} + folder.child_count, 0xFFFFFFFF);
  for (uint64_t position = folder.first_child; position < end; ++position) {
    auto child = toc_.child(position);
    if (!child) return fail("The .nup folder listing is out of bounds.");
    if (child->is_folder) {
      // The index needs no test, since child() reports a folder only for values below
      // folder_count(). The name comes from the child's record and is checked before it joins a
      // path; the root's own name is not used.
      std::string name = toc_.name(toc_.folders[child->index].name);
      if (Status safe = check_nup_file_name(name); !safe) return safe;
      Status walked = extract_nup_folder(child->index, destination / name_path(name), depth + 1,
                                         visitor);
      if (!walked) return walked;
      continue;
    }
    if (child->index >= toc_.file_count())
      return fail("The .nup refers to a file that does not exist.");
    const FileRecord& file = toc_.files[child->index];
    std::string name = toc_.name(file.name);
    if (Status ok = check_file(file, name); !ok) return ok;
    if (Status written = visitor.file(file, name, destination / name_path(name)); !written)
      return written;
  }
  // Set only after the whole subtree, so that on_path marks exactly the ancestors of the folder
  // being visited and done the finished ones.
  marks_[index] = done;
  return {};
}

// Everything about a file that the table alone can tell, in the order unpacking meets it.
Status TreeWalk::check_file(const FileRecord& file, const std::string& name) const {
  if (Status safe = check_nup_file_name(name); !safe) return safe;
  // An empty file has no data to read, so its offset, stored size and method are not looked at.
  if (file.size == 0) return {};
  if (file.stored_size > UINT64_MAX - file.data_offset ||
      file.data_offset + file.stored_size > package_length_)
    return fail(fill("{} points outside the .nup file.", {name}));
  if (file.method != static_cast<uint8_t>(Method::stored) &&
      file.method != static_cast<uint8_t>(Method::zstd))
    return fail(fill("{} uses an unknown compression ({}).", {name, std::to_string(file.method)}));
  // A plain copy can only give the bytes that are stored.
  if (file.method == static_cast<uint8_t>(Method::stored) && file.stored_size != file.size)
    return fail(fill("{} has the wrong size after unpacking.", {name}));
  return {};
}

Result<uint64_t> nup_subtree_size(TreeWalk& walk, uint64_t folder) {
  SizeVisitor sizes;
  if (Status walked = walk.walk(folder, {}, sizes); !walked) return std::move(walked).take_error();
  return sizes.total;
}

std::vector<NupJob> plan_nup_jobs(const Toc& toc) {
  // With several base games: exefs from the highest low nibble of the title id (the later one
  // on a tie), romfs from the lowest (the earlier one on a tie).
  const ContentRecord* exefs_base = nullptr;
  const ContentRecord* romfs_base = nullptr;
  for (const ContentRecord& c : toc.contents) {
    if (c.kind != static_cast<uint8_t>(Kind::base)) continue;
    // Title ids ending in 0, 2 and 2 give exefs from the third and romfs from the first: >= lets a
    // later tie win, < keeps the earlier one.
    if (!exefs_base || (c.title_id & 0xF) >= (exefs_base->title_id & 0xF)) exefs_base = &c;
    if (!romfs_base || (c.title_id & 0xF) < (romfs_base->title_id & 0xF)) romfs_base = &c;
  }

  std::vector<NupJob> jobs;
  for (const ContentRecord& c : toc.contents) {
    NupJob job{static_cast<Kind>(c.kind), c.root, c.exefs, c.romfs, {}};
    switch (job.kind) {
      case Kind::base:
        job.destination = "base";
        // Compared by address, so both loops must go over the same vector by reference. A base
        // game that was not chosen keeps its job, only without that tree.
        if (&c != exefs_base) job.exefs = kNoFolder;
        if (&c != romfs_base) job.romfs = kNoFolder;
        break;
      case Kind::update:
        job.destination = fs::path("updates") / std::to_string(c.version);
        break;
      case Kind::addon:
        job.destination = fs::path("dlc") / title_folder(c.title_id);
        break;
      default:
        // Drops unknown kinds silently; the unpacker refuses such a package before it plans any
        // jobs.
        continue;
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace tavo::nup
