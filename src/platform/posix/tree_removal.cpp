// POSIX side of the removals that never follow a link: every step goes through a descriptor of
// the folder already checked, so a folder swapped for a link mid-way is not followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace tavo::platform {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Keeps the first failure and lets the walk go on.
struct FirstError {
  int code = 0;
  void note(int error) {
    if (code == 0) code = error;
  }
};

std::vector<std::string> entry_names(int folder, FirstError& error) {
  std::vector<std::string> names;
  int listing = ::dup(folder);
  if (listing < 0) {
    error.note(errno);
    return names;
  }
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    error.note(errno);
    ::close(listing);
    return names;
  }
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  if (errno != 0) error.note(errno);
  ::closedir(dir);
  return names;
}

// Empties the open folder `folder`, whose file system is `device`.
void remove_contents(int folder, dev_t device, FirstError& error) {
  for (const std::string& name : entry_names(folder, error)) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) error.note(errno);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != device) {
        // A mount point: its contents belong to another file system and are never entered;
        // removing the folder itself fails while it is mounted.
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) error.note(errno);
        continue;
      }
      int child = ::openat(folder, name.c_str(), kOpenFolder);
      if (child < 0) {
        error.note(errno);
        continue;
      }
      struct stat opened {};
      // The folder that was opened must be the one that was checked.
      if (::fstat(child, &opened) != 0 || opened.st_dev != st.st_dev ||
          opened.st_ino != st.st_ino) {
        error.note(EXDEV);
        ::close(child);
        continue;
      }
      remove_contents(child, device, error);
      ::close(child);
      if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) error.note(errno);
    } else if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
      error.note(errno);
    }
  }
}

}  // namespace

Status remove_link(const fs::path& path) {
  if (::rmdir(path.c_str()) == 0) return {};
  int folder_error = errno;
  if (::unlink(path.c_str()) == 0) return {};
  return fail(error_text(folder_error == ENOTDIR ? errno : folder_error));
}

Status remove_tree(const fs::path& folder) {
  int root = ::open(folder.c_str(), kOpenFolder);
  if (root < 0) return fail(error_text(errno));
  FirstError error;
  struct stat st {};
  if (::fstat(root, &st) != 0) {
    error.note(errno);
  } else {
    remove_contents(root, st.st_dev, error);
  }
  ::close(root);
  // rmdir never follows a link planted at the folder's name in the meantime.
  if (error.code == 0 && ::rmdir(folder.c_str()) != 0) error.note(errno);
  if (error.code != 0) return fail(error_text(error.code));
  return {};
}

}  // namespace tavo::platform
