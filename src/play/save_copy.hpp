#pragma once
// Copying and removing save trees without ever going through a link: links and junctions are
// never entered, copied, written through or removed through.
#include <cstdint>
#include <filesystem>

#include "main/result.hpp"

namespace tavo {

// Copies one regular file to `to`, replacing a file of that name. The copy is written beside
// the target and renamed over it, so an existing file keeps its content until the new one is
// whole. A link at `to` is refused, and a file that already is `to` is left as it is. The
// error is the system's text alone.
Status copy_save_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the regular files of `source` into `target`, at any depth, leaving out links and
// names holding ".work.". The first failure ends the copy ("cannot create {}: {}",
// "cannot read {}: {}", "cannot copy {}: {}"); what was copied stays. Answers the files copied.
Result<uint64_t> copy_save_tree(const std::filesystem::path& source, const std::filesystem::path& target);

// Whether `folder` holds any file that copy_save_tree would copy. A sub-folder that cannot be
// read counts as holding one, so that the copy gets to say what is wrong with it.
bool holds_copyable_files(const std::filesystem::path& folder);

enum class Links {
  remove,  // a link is removed itself, never what it points to
  keep,    // a link stays, and so do the folders that hold it
};

// Removes `folder` and everything below it without entering links. The error is the system's
// text alone; part of the tree may be gone then.
Status remove_save_tree(const std::filesystem::path& folder, Links links);

}  // namespace tavo
