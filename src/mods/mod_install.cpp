#include "mods/mod_install.hpp"

#include "main/format.hpp"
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

// Whether `folder` or one of its ancestors is the same folder as `other`.
bool within(const fs::path& folder, const fs::path& other) {
  for (fs::path at = folder;; at = at.parent_path()) {
    std::error_code ec;
    if (fs::equivalent(at, other, ec)) return true;
    if (at == at.parent_path() || at.empty()) return false;
  }
}

}  // namespace

bool overlaps_mods_folder(const fs::path& source, const fs::path& mods) {
  const fs::path from = resolved(source), to = resolved(mods);
  return within(to, from) || within(from, to);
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

Status remove_partial_install(Status copied, const fs::path& target) {
  // A link at the target was there before the copy (a dangling one passes the name check): it
  // is not ours to remove.
  if (!copied && !is_reparse_point(target)) (void)platform::remove_tree(target);
  return copied;
}

Result<ModsList> install_mod_folder(const PlaySite& site, PlayState& state, std::string_view source_path) {
  auto context = load_mods_context(site, state);
  if (!context) return std::move(context).take_error();
  const fs::path mods = context->play_dir / "mods";

  const std::string_view trimmed = trim_white(source_path);
  const fs::path source = path_from_utf8(trimmed);
  if (!is_folder(source)) return fail(fill("Selected path is not a folder: {}", {trimmed}));
  const std::string name(trim_white(last_component(source)));
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\:") != std::string::npos)
    return fail(fill("Invalid mod folder name: '{}'", {name}));
  // Copying a folder into itself would never end.
  if (overlaps_mods_folder(source, mods))
    return fail(fill("Cannot install {} as a mod: a mod folder cannot be the mods folder {}, lie inside it or "
                     "contain it.",
                     {text_of(source), text_of(mods)}));

  std::error_code ec;
  fs::create_directories(mods, ec);
  if (ec) return fail(fill("cannot create {}: {}", {text_of(mods), platform::error_text(ec)}));
  const fs::path target = child(mods, name);
  if (fs::exists(target, ec))
    return fail(fill("A mod named '{}' already exists in {}.", {name, text_of(mods)}));
  Status copied = remove_partial_install(copy_dir_recursive(source, target), target);
  if (!copied) return std::move(copied).take_error();
  return build_mods_list(std::move(*context));
}

}  // namespace tavo::mods
