#include "mods/mod_install.hpp"

#include <cstdio>
#include <random>
#include <set>

#include "main/format.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "mods/mod_files.hpp"
#include "platform/platform.hpp"

namespace tavo::mods {
namespace {

std::string text_of(const fs::path& path) { return platform::path_text(path); }

// The last named component: trailing separators and "." pieces do not count, ".." names none.
std::string last_component(const fs::path& path) {
  fs::path last;
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == "..") return {};
  return path_to_utf8(last).value_or("");
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) out = fs::absolute(path, ec);
  return ec ? path : out;
}

constexpr std::string_view kInstallPrefix = ".install-";
constexpr std::string_view kLockSuffix = ".lock";
constexpr size_t kIdDigits = 16;

// ".install-" and 16 hexadecimal digits, new for every install.
std::string install_name() {
  std::random_device source;
  char digits[kIdDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x%08x", source(), source());
  return std::string(kInstallPrefix) + digits;
}

fs::path lock_of(const fs::path& copy) {
  fs::path lock = copy;
  lock += std::string(kLockSuffix);
  return lock;
}

// Lets go of a copy's lock and removes its file, once the copy is in place or gone.
void drop_lock(platform::FileLock& lock, const fs::path& copy) {
  lock.release();
  std::error_code ec;
  fs::remove(lock_of(copy), ec);
}

}  // namespace

bool holds_mods_folder(const fs::path& source, const fs::path& mods) {
  const fs::path from = resolved(source);
  for (fs::path at = resolved(mods);; at = at.parent_path()) {
    std::error_code ec;
    if (fs::equivalent(at, from, ec)) return true;
    if (at == at.parent_path() || at.empty()) return false;
  }
}

bool is_install_temporary(std::string_view name) {
  if (!name.starts_with(kInstallPrefix)) return false;
  name.remove_prefix(kInstallPrefix.size());
  if (name.size() < kIdDigits || !all_hex(name.substr(0, kIdDigits))) return false;
  name.remove_prefix(kIdDigits);
  return name.empty() || name == kLockSuffix;
}

void sweep_stale_installs(const fs::path& mods) {
  // Only a copy whose lock file lies beside it is an install's: a folder of that name without
  // one is the user's, whatever it is called.
  std::set<std::string> copies;
  std::error_code ec;
  fs::directory_iterator it(mods, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::path_text(it->path().filename());
    std::error_code type_ec;
    if (name.ends_with(kLockSuffix) && is_install_temporary(name) && it->symlink_status(type_ec).type() == fs::file_type::regular)
      copies.insert(name.substr(0, kInstallPrefix.size() + kIdDigits));
  }
  for (const std::string& name : copies) {
    const fs::path copy = mods / name;
    // The install that made it holds this lock until it ends, however it ends.
    auto lock = platform::FileLock::try_take(lock_of(copy));
    if (!lock || !lock->held()) continue;
    if (exists_no_follow(copy)) (void)remove_path(copy);
    drop_lock(*lock, copy);
  }
}

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(fill("cannot create {}: {}", {text_of(target), platform::error_text(ec)}));
  fs::directory_iterator it(source, ec);
  if (ec) return fail(fill("cannot read {}: {}", {text_of(source), platform::error_text(ec)}));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& from = it->path();
    const fs::path to = target / from.filename();
    // A link is never copied through: it could lead out of the picked folder, or back into it.
    if (is_reparse_point(from)) continue;
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (status_ec) return fail(platform::error_text(status_ec));
    if (fs::is_directory(status)) {
      Status sub = copy_dir_recursive(from, to);
      if (!sub) return sub;
    } else if (fs::is_regular_file(status)) {
      std::error_code copy_ec;
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, copy_ec);
      if (copy_ec) return fail(fill("cannot copy {}: {}", {text_of(from), platform::error_text(copy_ec)}));
    }
  }
  // A listing that breaks off would leave a copy that looks whole.
  if (ec) return fail(platform::error_text(ec));
  return {};
}

Status remove_partial_install(Status copied, const fs::path& copy) {
  // A link there was not made by the copy: it is not ours to remove.
  if (!copied && !is_reparse_point(copy)) (void)platform::remove_tree(copy);
  return copied;
}

namespace {

// Copies the source into a temporary folder of its own beside the target and renames it into
// place when whole. Its lock, held for as long as this runs, tells a sweep that it is not stale.
Status install_copy(const fs::path& source, const fs::path& mods, const fs::path& target, const std::string& name) {
  const fs::path copy = mods / install_name();
  auto lock = platform::FileLock::try_take(lock_of(copy));
  if (!lock || !lock->held())
    return fail(fill("cannot create {}: {}", {text_of(lock_of(copy)), lock ? "the name is taken" : lock.error()}));
  Status done = copy_dir_recursive(source, copy);
  if (done && exists_no_follow(target)) {
    done = fail(fill("A mod named '{}' already exists in {}.", {name, text_of(mods)}));
  } else if (done) {
    if (std::error_code ec = rename_with_retry(copy, target))
      done = fail(fill("cannot rename {}: {}", {text_of(copy), platform::error_text(ec)}));
  }
  done = remove_partial_install(std::move(done), copy);
  drop_lock(*lock, copy);
  return done;
}

}  // namespace

Result<ModsList> install_mod_folder(const PlaySite& site, PlayState& state, std::string_view source_path,
                                    PatchCache* cache) {
  // A NUL would cut the path short where the system reads it.
  if (Status clean = check_path_text(source_path); !clean) return std::move(clean).take_error();
  auto context = load_mods_context(site, state);
  if (!context) return std::move(context).take_error();
  const fs::path mods = context->play_dir / "mods";

  const std::string_view trimmed = trim_white(source_path);
  const fs::path source = path_from_utf8(trimmed);
  if (!is_folder(source)) return fail(fill("Selected path is not a folder: {}", {trimmed}));
  const std::string name(trim_white(last_component(source)));
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\:") != std::string::npos)
    return fail(fill("Invalid mod folder name: '{}'", {name}));
  // Copying a folder into itself would never end. A folder inside the mods folder (a mod
  // unpacked one level too deep) is fine: its copy lands beside it.
  if (holds_mods_folder(source, mods))
    return fail(fill("Cannot install {} as a mod: a mod folder cannot be the mods folder {} or contain it.",
                     {text_of(source), text_of(mods)}));

  std::error_code ec;
  fs::create_directories(mods, ec);
  if (ec) return fail(fill("cannot create {}: {}", {text_of(mods), platform::error_text(ec)}));
  sweep_stale_installs(mods);
  const fs::path target = child(mods, name);
  if (fs::exists(target, ec))
    return fail(fill("A mod named '{}' already exists in {}.", {name, text_of(mods)}));
  Status installed = install_copy(source, mods, target, name);
  if (!installed) return std::move(installed).take_error();
  return build_mods_list(*context, cache);
}

}  // namespace tavo::mods
