#pragma once
// Small system helpers that every subsystem uses.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "main/file_set.hpp"
#include "main/result.hpp"

namespace tavo {

namespace fs = std::filesystem;

// Writes a whole file through a temporary file beside it, flushed to disk, and a rename, so the
// target is never half-written (write_files_atomic of the one file).
Status write_file_atomic(const fs::path& target, std::string_view bytes);

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// A rename that waits and tries again while access is refused (a file in use on Windows): after
// 100, 200, 400, 800 and 1600 ms, so at most six tries. Any other failure comes back at once.
std::error_code rename_with_retry(const fs::path& from, const fs::path& to);
std::error_code rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename);
std::error_code rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename,
                                  const SleepFn& sleep);

// A regular file's whole content, read only when it is at most `max_bytes` long. A pipe, a
// device or a folder is refused at once; the error is the system's text, "not a regular
// file" or "the file is larger than N bytes".
Result<std::string> read_regular_file(const fs::path& path, uint64_t max_bytes);

// Opens a folder (or a file, with its program) in the system's file manager. Does not wait.
Status open_in_explorer(const fs::path& path);

// The form of a path handed to the front end.
std::string display_path(const fs::path& path);

// A regular file, or a folder (links followed); an error reads as no.
bool is_file(const fs::path& path);
bool is_folder(const fs::path& path);

// Whether a path is a symbolic link, junction or other reparse point (links not followed).
bool is_reparse_point(const fs::path& path);

// Whether `inner` is `folder` or lies below it, part by part (not a text prefix).
bool lies_within(const fs::path& inner, const fs::path& folder);

// Removes a file, a link (never what it points to) or a folder with everything in it, as the
// metadata read now says. The error is the system's text.
Status remove_path(const fs::path& path);

// Whether the path itself exists, a link counting even when its target is gone.
bool exists_no_follow(const fs::path& path);

}  // namespace tavo
