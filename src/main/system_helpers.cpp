#include "main/system_helpers.hpp"

#include "main/format.hpp"
#include "platform/platform.hpp"

namespace tavo {

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      return fail(fill("cannot create {}: {}", {platform::path_text(target.parent_path()),
                                                platform::error_text(ec)}));
  }
  fs::path tmp = target;
  tmp += ".tmp";
  auto file = platform::OutFile::create_no_follow(tmp);
  if (!file) return fail(fill("cannot write {}: {}", {platform::path_text(tmp), file.error()}));
  Status written = file->write_all(bytes.data(), bytes.size());
  if (written) written = file->close();
  if (!written) return fail(fill("cannot write {}: {}", {platform::path_text(tmp), written.error()}));
  Status renamed = platform::replace_file(tmp, target);
  if (!renamed) {
    fs::remove(tmp, ec);
    return fail(fill("cannot replace {}: {}", {platform::path_text(target), renamed.error()}));
  }
  return {};
}

Status open_in_explorer(const fs::path& path) {
  fs::path native = path;
  std::string text = platform::path_text(native.make_preferred());
  Status started = platform::open_for_user(text);
  if (!started) return fail(fill("Could not open {}: {}", {text, started.error()}));
  return {};
}

std::string display_path(const fs::path& path) { return platform::display_path(path); }

bool is_reparse_point(const fs::path& path) { return platform::is_reparse_point(path); }

}  // namespace tavo
