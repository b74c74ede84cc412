// Win32 side of the removals that never follow a link: reparse points (junctions, symbolic
// links, mounted volumes) are removed as entries and never entered.
#include "platform/win32/win32.hpp"

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace tavo::platform {
namespace {

// Keeps the error that started the trouble: a file that cannot be deleted also makes its parent
// folders fail as not empty, and those later codes must not hide it.
struct FirstError {
  DWORD code = 0;
  void note(DWORD error) {
    if (code == 0) code = error;
  }
};

// An entry that vanished before its turn counts as removed.
bool gone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void remove_entry(const fs::path& path, DWORD attributes, FirstError& error);

// Reads the whole listing and closes the search before removing anything, so no search handle is
// open on a folder while its entries go. A failed entry does not stop its siblings.
void remove_contents(const fs::path& folder, FirstError& error) {
  struct Entry {
    std::wstring name;
    DWORD attributes;
  };
  std::vector<Entry> entries;
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    if (!gone(::GetLastError())) error.note(::GetLastError());
    return;
  }
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") entries.push_back({std::move(name), data.dwFileAttributes});
  } while (::FindNextFileW(find, &data));
  // FindNextFileW returns 0 both at the end and on failure; the code must be read before FindClose
  // can change it.
  if (::GetLastError() != ERROR_NO_MORE_FILES) error.note(::GetLastError());
  ::FindClose(find);
  for (const auto& entry : entries) remove_entry(folder / entry.name, entry.attributes, error);
}

void remove_entry(const fs::path& path, DWORD attributes, FirstError& error) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A junction or folder link carries both attributes: it skips the descent, and RemoveDirectoryW
  // then takes away the link, leaving its target alone.
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) remove_contents(path, error);
  BOOL removed = folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
  if (!removed && !gone(::GetLastError())) error.note(::GetLastError());
}

}  // namespace

Status remove_link(const fs::path& path) {
  if (::RemoveDirectoryW(path.c_str())) return {};
  DWORD folder_error = ::GetLastError();
  if (::DeleteFileW(path.c_str())) return {};
  DWORD file_error = ::GetLastError();
  // ERROR_DIRECTORY only says that the path is no folder, so the DeleteFileW error is the telling
  // one then.
  return fail(
      error_text(static_cast<int>(folder_error == ERROR_DIRECTORY ? file_error : folder_error)));
}

Status remove_tree(const fs::path& folder) {
  DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return fail(error_text(static_cast<int>(::GetLastError())));
  // A root that is itself a link is refused, as listing it would show the target's entries.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return fail(error_text(ERROR_DIRECTORY));
  FirstError error;
  remove_contents(folder, error);
  // The root is tried only after its contents went without error.
  if (error.code == 0 && !::RemoveDirectoryW(folder.c_str())) error.note(::GetLastError());
  if (error.code != 0) return fail(error_text(static_cast<int>(error.code)));
  return {};
}

}  // namespace tavo::platform
