/*
 * Unpacks a package into the launcher's folder in two passes over the same jobs. The first only
 * reads: it parses the header and table, returns early if the marker shows this package is already
 * there, and checks each tree while adding up its size. Then the folder is cleared and the second
 * pass writes the files. The marker is the last thing written, so its presence stands for a
 * finished unpack, and a failure after the clearing leaves a folder without one.
 */
#include "nup/unpacker.hpp"

#include <algorithm>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "main/format.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "nup/entry_writer.hpp"
#include "nup/nup_format.hpp"
#include "nup/nup_tree.hpp"
#include "nup/package_file.hpp"
#include "platform/platform.hpp"

namespace tavo::nup {

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr size_t kMarkerReadLimit = 4096;

std::string text(const fs::path& path) { return platform::path_text(path); }

// weakly_canonical follows links in the part of the path that exists and keeps the rest, so a
// folder not yet created can be compared too. When either step fails, the best form so far is
// used.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute : canonical).lexically_normal();
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  size_t start = s.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kSpace) - start + 1);
}

// The marker is one short line; anything much longer cannot be ours.
bool marker_matches(const fs::path& marker, const std::string& expected) {
  std::ifstream in(marker, std::ios::binary);
  if (!in) return false;
  // Asks for one byte more than the limit, so a file that is too long shows as 4097 bytes read. A
  // shorter file sets the stream's fail bit at its end, which is normal here, so only bad() is
  // tested.
  std::string content(kMarkerReadLimit + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad() || static_cast<size_t>(in.gcount()) > kMarkerReadLimit) return false;
  content.resize(static_cast<size_t>(in.gcount()));
  return trim(content) == expected;
}

// The base games, updates and add-ons, each with its exefs and then its romfs tree, in the
// order both passes take them.
template <class Visit>
Status for_each_tree(const std::vector<NupJob>& jobs, uint64_t folder_count, Visit&& visit) {
  constexpr const char* kTreeInvalid = "The .nup package tree is invalid.";
  for (const NupJob& job : jobs) {
    // The root is only tested for range; what gets walked is the exefs and romfs trees.
    if (job.root >= folder_count) return fail(kTreeInvalid);
    for (auto [index, sub] : {std::pair{job.exefs, "exefs"}, std::pair{job.romfs, "romfs"}}) {
      if (index == kNoFolder) continue;
      if (index >= folder_count) return fail(kTreeInvalid);
      if (Status visited = visit(index, job.destination / sub); !visited) return visited;
    }
  }
  return {};
}

// One visitor serves all the trees of a package, so done_ runs on from tree to tree against a
// single total. It borrows the writer and the gate, which must outlive it.
class ExtractVisitor : public TreeVisitor {
 public:
  ExtractVisitor(EntryWriter& writer, ProgressGate& gate, uint64_t total)
      : writer_(writer), gate_(gate), total_(total) {}

  Status folder(const fs::path& destination) override {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(fill("cannot create {}: {}", {text(destination), platform::error_text(ec)}));
    return {};
  }

  Status file(const FileRecord& record, const std::string& name,
              const fs::path& destination) override {
    // Sent before the write, so the event names the file being started, and done_ counts only
    // files that are complete.
    gate_.emit_nup_progress(done_, total_, name);
    if (Status written = writer_.write(record, name, destination); !written) return written;
    done_ += record.size;
    return {};
  }

 private:
  EntryWriter& writer_;
  ProgressGate& gate_;
  uint64_t total_;
  uint64_t done_ = 0;
};

// Only the folder the launcher keeps for unpacking is ever emptied, never one above it, whatever
// a setting says: its own last name, an absolute path without control characters.
bool is_unpack_folder(const fs::path& unpack) {
  const fs::path normal = unpack.lexically_normal();
  // A path with a trailing separator has an empty filename: for /a/b/ the name b is taken from the
  // parent path. Normalising first turns /a/b/.. into /a/, so the name tested is that of the
  // folder that would be emptied.
  const fs::path name = normal.has_filename() ? normal.filename() : normal.parent_path().filename();
  return unpack.is_absolute() && !has_control_character(platform::path_text(unpack)) &&
         std::find(std::begin(kUnpackFolderNames), std::end(kUnpackFolderNames), platform::path_text(name)) !=
             std::end(kUnpackFolderNames);
}

Status clear_folder(const fs::path& unpack) {
  if (!is_unpack_folder(unpack))
    return fail(fill("cannot clear {}: {}", {text(unpack), "it is not the launcher's unpack folder"}));
  std::error_code ec;
  if (exists_no_follow(unpack)) {
    // remove_all does not follow symbolic links: a link goes, while what it points to stays.
    fs::remove_all(unpack, ec);
    if (ec) return fail(fill("cannot clear {}: {}", {text(unpack), platform::error_text(ec)}));
  }
  fs::create_directories(unpack, ec);
  if (ec) return fail(fill("cannot create {}: {}", {text(unpack), platform::error_text(ec)}));
  return {};
}

Status write_marker(const fs::path& path, const std::string& line) {
  auto file = platform::OutFile::create_no_follow(path);
  if (!file) return std::move(file).take_error();
  if (Status written = file->write_all(line.data(), line.size()); !written) return written;
  // The result of closing counts as well, since a write error may come to light only then.
  return file->close();
}

Result<fs::path> unpack_checked(const fs::path& package, const fs::path& unpack,
                                const UnpackHooks& hooks) {
  // Clearing the folder would delete the package itself.
  if (path_inside(package, unpack))
    return fail(
        "The .nup package lies inside the unpack folder, which is emptied before unpacking. "
        "Move the package somewhere else first.");

  const fs::path marker = unpack / kMarkerName;
  // With a marker in place the package may already be unpacked and need no space, so only a folder
  // without one is measured here.
  if (!is_file(marker) && hooks.check_space) {
    if (Status room = hooks.check_space(unpack, nup_space_needed(package), kUnpackJob); !room)
      return std::move(room).take_error();
  }

  auto file = PackageFile::open(package);
  if (!file) return fail(fill("cannot open {}: {}", {text(package), file.error()}));
  auto length = file->length();
  if (!length) return std::move(length).take_error();

  std::vector<uint8_t> header_bytes(kHeaderSize);
  auto got = file->read(header_bytes.data(), header_bytes.size());
  if (!got) return std::move(got).take_error();
  if (*got < kHeaderSize) return fail("This file is too small to be a .nup package.");
  auto header = parse_nup_header(header_bytes, *length);
  if (!header) return std::move(header).take_error();

  // parse_nup_header has capped the size at kMaxTocSize, 1 GiB, so a damaged header cannot ask for
  // more. If even that cannot be allocated, unpack_nup turns the exception into an error.
  std::vector<uint8_t> toc_bytes(static_cast<size_t>(header->toc_size));
  if (Status at = file->seek(header->toc_offset); !at) return std::move(at).take_error();
  got = file->read(toc_bytes.data(), toc_bytes.size());
  if (!got) return std::move(got).take_error();
  // After a short read the buffer shrinks to what arrived, so the parser does not take the zeros
  // at its end for table data.
  toc_bytes.resize(*got);
  auto toc = parse_nup_toc(std::move(toc_bytes));
  if (!toc) return std::move(toc).take_error();

  const std::string expected = nup_marker(*header, *toc);
  // Returns before the before_clear hook, so importing the same package again deletes nothing and
  // is not refused by that hook.
  if (is_file(marker) && marker_matches(marker, expected)) return unpack;

  // Everything the table can tell is checked before anything is deleted: the kinds, that a
  // game is there, every tree. The sizes give the progress total.
  const bool unknown_kind = std::any_of(toc->contents.begin(), toc->contents.end(), [](const ContentRecord& c) {
    return c.kind > static_cast<uint8_t>(Kind::addon);
  });
  // Has to come before planning, as plan_nup_jobs would leave these contents out without a word.
  if (unknown_kind) return fail("This .nup uses features this launcher does not know.");
  const std::vector<NupJob> jobs = plan_nup_jobs(*toc);
  const bool has_game = std::any_of(jobs.begin(), jobs.end(), [](const NupJob& job) {
    return job.kind == Kind::base || job.kind == Kind::update;
  });
  if (!has_game) return fail("This .nup has no base game or update in it.");

  // One walk object serves both passes; each call to walk() resets the marks of the one before.
  TreeWalk walk(*toc, *length);
  uint64_t total = 0;
  Status checked = for_each_tree(jobs, toc->folder_count(), [&](uint32_t index, const fs::path&) -> Status {
    auto size = nup_subtree_size(walk, index);
    if (!size) return std::move(size).take_error();
    // A tree named by two jobs is counted twice, matching the second pass, which writes it for
    // each job.
    total = *size > UINT64_MAX - total ? UINT64_MAX : total + *size;
    return {};
  });
  if (!checked) return std::move(checked).take_error();

  // Asked right before the deletion and not at the start, because reading and checking a large
  // table takes time in which the answer may change.
  if (hooks.before_clear) {
    if (Status allowed = hooks.before_clear(); !allowed) return std::move(allowed).take_error();
  }
  if (Status cleared = clear_folder(unpack); !cleared) return std::move(cleared).take_error();

  ProgressGate gate(hooks.progress);
  EntryWriter writer(*file);
  ExtractVisitor extract(writer, gate, total);
  Status unpacked = for_each_tree(jobs, toc->folder_count(), [&](uint32_t index, const fs::path& sub) {
    return walk.walk(index, unpack / sub, extract);
  });
  if (!unpacked) return std::move(unpacked).take_error();
  // Passes the gate whatever was sent last, because done equals total.
  gate.emit_nup_progress(total, total, "");

  // Written last: a folder without it is half-unpacked and is cleared by the next import.
  if (Status marked = write_marker(marker, expected); !marked) return std::move(marked).take_error();
  return unpack;
}

}  // namespace

uint64_t nup_space_needed(const fs::path& package) {
  std::error_code ec;
  uint64_t length = fs::file_size(package, ec);
  if (ec) return 40 * kGiB;
  // Divides before multiplying to keep clear of overflow, at the cost of up to 99 bytes of the
  // length. A package of 2,000,000,000 bytes asks for 2,300,000,000; one of 200,000,000 would need
  // 230,000,000 and is raised to 1 GiB.
  uint64_t hundredths = length / 100;
  uint64_t need = hundredths > UINT64_MAX / 115 ? UINT64_MAX : hundredths * 115;
  return std::max(need, kGiB);
}

bool path_inside(const fs::path& path, const fs::path& folder) {
  fs::path inner = resolved(path);
  fs::path outer = resolved(folder);
  // Compares whole path elements, not characters, so /a/bc is not inside /a/b. The folder counts
  // as inside itself, since all its elements match.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  // A trailing separator leaves an empty last element on the folder; it still matches.
  return o == outer.end() || (std::next(o) == outer.end() && o->empty());
}

Result<fs::path> unpack_nup(const fs::path& package, const fs::path& unpack,
                            const UnpackHooks& hooks) {
  // Allocation and some filesystem and string calls can throw; the exceptions caught here become
  // plain errors, so the caller has only a Result to handle.
  try {
    return unpack_checked(package, unpack, hooks);
  } catch (const std::bad_alloc&) {
    return fail(platform::error_text(std::make_error_code(std::errc::not_enough_memory)));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tavo::nup
