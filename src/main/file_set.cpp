#include "main/file_set.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "main/format.hpp"
#include "main/set_journal.hpp"
#include "main/system_helpers.hpp"
#include "platform/platform.hpp"

namespace tavo {
namespace {

// A temporary file this much older than now belongs to a write that ended without its rename
// (a kill, a power cut); a younger one may still be another launcher's write in progress.
constexpr auto kStaleTemporary = std::chrono::minutes(1);
// A journal names a handful of files: far less than this.
constexpr uint64_t kJournalLimit = 1 << 20;
constexpr int kNameTries = 4;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// "<target>.tmp" (the name of earlier versions) or "<target>.<16 hex digits>.tmp".
bool is_temporary_of(std::string_view entry, std::string_view target) {
  if (entry.size() == target.size() + kTemporaryEnding.size() && entry.starts_with(target) &&
      entry.ends_with(kTemporaryEnding))
    return true;
  return is_suffixed_name(entry, target, kTemporaryEnding);
}


// A file of its own beside the target for this one write, written whole and flushed to disk.
Result<fs::path> write_temporary(const fs::path& target, const std::string& bytes) {
  std::string last_error;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    fs::path tmp = suffixed_name(target, random_suffix(), kTemporaryEnding);
    auto file = platform::OutFile::create_new(tmp);
    if (!file) {
      last_error = fill("cannot write {}: {}", {platform::path_text(tmp), file.error()});
      if (!exists_no_follow(tmp)) break;  // not a name clash: no point retrying
      continue;
    }
    Status done = file->write_all(bytes.data(), bytes.size());
    if (done) done = file->sync();
    if (done) done = file->close();
    if (done) return tmp;
    *file = platform::OutFile();
    remove_quietly(tmp);
    return fail(fill("cannot write {}: {}", {platform::path_text(tmp), done.error()}));
  }
  return fail(std::move(last_error));
}

// A name beside the target that nothing stands at now, for its kept copy.
fs::path free_kept_name(const fs::path& target) {
  fs::path name;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    name = suffixed_name(target, random_suffix(), kKeptEnding);
    if (!exists_no_follow(name)) break;
  }
  return name;
}

Status copy_content(const fs::path& from, platform::OutFile& to) {
  auto in = platform::InFile::open_regular(from);
  if (!in) return std::move(in).take_error();
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    auto n = in->read(buffer.data(), buffer.size());
    if (!n) return std::move(n).take_error();
    if (*n == 0) break;
    if (Status wrote = to.write_all(buffer.data(), *n); !wrote) return wrote;
  }
  if (Status synced = to.sync(); !synced) return synced;
  return to.close();
}

// Keeps the old file at `copy`: a copy, which stays removable even when another program holds the
// old file open or it is immutable. A link at the name (one whose file could not be told, which
// the write then replaces) is kept as that link, a second name of it, so that putting it back
// puts the link back; where the system cannot do that, its file's content is copied.
Status keep_old_content(const fs::path& target, const fs::path& copy) {
  if (platform::is_reparse_point(target)) {
    std::error_code ec;
    fs::create_hard_link(target, copy, ec);
    if (!ec) return {};
  }
  auto out = platform::OutFile::create_new(copy);
  Status copied = out ? copy_content(target, *out) : Status(fail(out.error()));
  if (copied) return {};
  if (out) {
    *out = platform::OutFile();
    remove_quietly(copy);
  }
  return fail(fill("cannot keep a copy of {}: {}", {platform::path_text(target), copied.error()}));
}

// The folders of a set's targets flushed, so that their new entries outlive a power cut.
void sync_folders(const std::vector<SetFile>& set) {
  std::set<fs::path> done;
  for (const SetFile& file : set) {
    const fs::path folder = file.target.has_parent_path() ? file.target.parent_path() : fs::path(".");
    if (done.insert(folder).second) (void)platform::sync_folder(folder);
  }
}

// Puts back the first `count` files of a set whose temporaries are gone (renamed over their
// targets), last first: the kept copy over its target, a new file removed again while it is still
// the one the write made. A file whose copy is gone was put back already. A journal read back is
// outside input: from one, a new file is removed only inside the folder the journal serves
// (`within`), so a journal planted there cannot make the launcher delete a file elsewhere. What could not be
// put back, as sentences.
std::vector<std::string> put_back(const std::vector<SetFile>& set, size_t count, const RenameFn& rename,
                                  const fs::path* within = nullptr) {
  std::vector<std::string> left;
  for (size_t j = count; j-- > 0;) {
    const SetFile& file = set[j];
    if (exists_no_follow(file.temporary)) continue;
    const std::string name = platform::path_text(file.target);
    if (!file.existed) {
      if (!exists_no_follow(file.target) || (file.made && platform::file_id(file.target) != file.made)) continue;
      if (within && !lies_within(file.target, *within)) continue;
      std::error_code ec;
      fs::remove(file.target, ec);
      if (ec)
        left.push_back(fill("{} could not be removed again ({}) and has the new content.", {name, platform::error_text(ec)}));
      continue;
    }
    if (!file.kept || !exists_no_follow(*file.kept)) continue;
    const std::error_code ec = rename_with_retry(*file.kept, file.target, rename);
    if (ec)
      left.push_back(fill("{} could not be put back ({}) and has the new content; its old content is in {}.",
                          {name, platform::error_text(ec), platform::path_text(*file.kept)}));
  }
  return left;
}

// The temporaries and copies of the files from `from` on that were never renamed, each copy
// before its temporary, so a kill in between still reads as "not renamed".
void drop_unrenamed(const std::vector<SetFile>& set, size_t from) {
  for (size_t i = from; i < set.size(); ++i) {
    if (!exists_no_follow(set[i].temporary)) continue;
    if (set[i].kept) remove_quietly(*set[i].kept);
    remove_quietly(set[i].temporary);
  }
}

std::string sentences(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " ") + part;
  return out;
}

Status write_set(const std::vector<FileWrite>& files, const RenameFn& rename, const SetJournal* journal) {
  std::vector<SetFile> set;
  auto drop_temporaries = [&set] {
    for (const SetFile& file : set) remove_quietly(file.temporary);
  };
  for (const FileWrite& file : files) {
    std::error_code ec;
    if (file.target.has_parent_path()) {
      fs::create_directories(file.target.parent_path(), ec);
      if (ec) {
        drop_temporaries();
        return fail(fill("cannot create {}: {}", {platform::path_text(file.target.parent_path()), platform::error_text(ec)}));
      }
    }
    remove_stale_temporaries(file.target);
    auto tmp = write_temporary(file.target, file.bytes);
    if (!tmp) {
      drop_temporaries();
      return std::move(tmp).take_error();
    }
    const auto made = platform::file_id(*tmp);
    set.push_back(SetFile{file.target, std::move(*tmp), false, std::nullopt, made});
  }
  // Every file but the last keeps its old content until the last rename: its own failure
  // changes nothing, and after it nothing can fail. A folder at a name cannot be replaced: its
  // rename fails before anything changes.
  for (size_t i = 0; i < set.size(); ++i) {
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(set[i].target, ec);
    set[i].existed = fs::exists(own);
    if (set[i].existed && i + 1 < set.size() && !fs::is_directory(own)) set[i].kept = free_kept_name(set[i].target);
  }
  // Recorded once every temporary is there and before any copy is made, so that a copy is never
  // left without a record and a temporary that is gone always means a rename.
  const bool journaled = journal && set.size() > 1;
  if (journaled) {
    auto text = set_journal_text(set, journal->base);
    Status recorded = text ? write_file_atomic(journal->file, *text) : Status(fail(text.error()));
    if (!recorded) {
      drop_temporaries();
      return recorded;
    }
  }
  auto drop_journal = [&] {
    if (journaled) remove_quietly(journal->file);
  };
  for (size_t i = 0; i < set.size(); ++i) {
    if (!set[i].kept) continue;
    Status kept = keep_old_content(set[i].target, *set[i].kept);
    if (kept) continue;
    for (size_t j = 0; j < i; ++j)
      if (set[j].kept) remove_quietly(*set[j].kept);
    drop_temporaries();
    drop_journal();
    return kept;
  }
  if (set.size() > 1) sync_folders(set);
  for (size_t i = 0; i < set.size(); ++i) {
    const std::error_code ec = rename(set[i].temporary, set[i].target);
    if (!ec) continue;
    std::string text = fill("cannot replace {}: {}", {platform::path_text(set[i].target), platform::error_text(ec)});
    const std::vector<std::string> left = put_back(set, i, rename);
    if (left.empty()) {
      drop_unrenamed(set, i);
      drop_journal();
      return fail(std::move(text));
    }
    text += ". " + sentences(left);
    if (journaled)
      return fail(text + " What could not be put back now is put back the next time the launcher reads or writes "
                         "these files.");
    drop_unrenamed(set, i);
    return fail(std::move(text));
  }
  sync_folders(set);
  for (const SetFile& file : set)
    if (file.kept) remove_quietly(*file.kept);
  drop_journal();
  return {};
}

}  // namespace

Status write_files_atomic(const std::vector<FileWrite>& files) { return write_set(files, platform::rename_path, nullptr); }

Status write_files_atomic(const std::vector<FileWrite>& files, const RenameFn& rename) {
  return write_set(files, rename, nullptr);
}

Status write_files_atomic(const std::vector<FileWrite>& files, const RenameFn& rename, const SetJournal& journal) {
  return write_set(files, rename, &journal);
}

Status settle_file_set(const SetJournal& journal) { return settle_file_set(journal, platform::rename_path); }

Status settle_file_set(const SetJournal& journal, const RenameFn& rename) {
  const std::string name = platform::path_text(journal.file);
  std::error_code ec;
  const fs::file_status there = fs::symlink_status(journal.file, ec);
  if (there.type() == fs::file_type::not_found) return {};
  if (ec) return fail(fill("cannot read {}: {}", {name, platform::error_text(ec)}));
  // Something else at the name (a folder) records no set; the next journal's write says why it
  // cannot be made there.
  if (!fs::is_regular_file(there)) return {};
  std::optional<std::vector<SetFile>> set;
  const uintmax_t size = fs::file_size(journal.file, ec);
  if (ec) return fail(fill("cannot read {}: {}", {name, platform::error_text(ec)}));
  if (size <= kJournalLimit) {
    auto text = read_regular_file(journal.file, kJournalLimit);
    if (!text) return fail(fill("cannot read {}: {}", {name, text.error()}));
    set = parse_set_journal(*text, journal.base);
  }
  // A journal is always written whole: a file that does not parse as one records nothing.
  if (!set) {
    remove_quietly(journal.file);
    return {};
  }
  bool whole = true;
  for (const SetFile& file : *set) whole = whole && !exists_no_follow(file.temporary);
  if (!whole) {
    const std::vector<std::string> left = put_back(*set, set->size(), rename, &journal.base);
    if (!left.empty()) return fail(sentences(left));
    drop_unrenamed(*set, 0);
  }
  for (const SetFile& file : *set)
    if (file.kept) remove_quietly(*file.kept);
  remove_quietly(journal.file);
  return {};
}

void remove_stale_temporaries(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = platform::path_text(target.filename());
  const auto cutoff = fs::file_time_type::clock::now() - kStaleTemporary;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!fs::is_regular_file(it->symlink_status(entry_ec)) || entry_ec) continue;
    if (!is_temporary_of(platform::path_text(it->path().filename()), name)) continue;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (!entry_ec && written < cutoff) fs::remove(it->path(), entry_ec);
  }
}

}  // namespace tavo
