// Win32 side of the file helpers. Paths are UTF-16 at the API, UTF-8 in the core.
#include "platform/win32/win32.hpp"

#include <shlobj.h>

#include <algorithm>

#include "platform/platform.hpp"

namespace tavo::platform {

// GetModuleFileNameW cuts a path that does not fit and returns the buffer's own size, so only a
// result below that size is a whole path. Anything else doubles the buffer and asks again.
std::optional<fs::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return fs::path(buffer.substr(0, n));
    // From 260 the sizes run 520, 1040 and so on to 33280, the first one past this bound. A path
    // still cut there ends the search, so the loop cannot run forever.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

Result<fs::path> roaming_app_data() {
  PWSTR folder = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(hr)) {
    // The shell may set the pointer even when the call fails, and the caller has to free it in
    // both cases.
    if (folder) ::CoTaskMemFree(folder);
    // A Win32 error wrapped in an HRESULT is unwrapped first: 0x80070005 becomes 5, access denied.
    // Other facilities keep the whole HRESULT as the code.
    int code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<int>(hr);
    return fail("cannot find the application-data folder: " + error_text(code));
  }
  fs::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

bool is_reparse_point(const fs::path& path) {
  // GetFileAttributesW reads the entry itself; a link's target is not consulted.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // An entry that is missing or cannot be queried also answers false, so false does not prove that
  // a plain file is there.
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string display_path(const fs::path& path) {
  std::string text = path_text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Only the encoding changes here; the separators stay as the path holds them, unlike in
// display_path.
std::string path_text(const fs::path& path) {
  return win32::narrow(path.native());
}

namespace {
HANDLE as_handle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
constexpr int kStoppedOnSymlink = 681;  // ERROR_STOPPED_ON_SYMLINK, missing from mingw's headers
}  // namespace

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  // Without this test, moving an object onto itself would close the handle it is meant to keep.
  if (this != &other) {
    if (is_open()) ::CloseHandle(as_handle(handle_));
    // The source is left with kInvalid, so its destructor does not close the handle a second time.
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

OutFile::~OutFile() {
  if (is_open()) ::CloseHandle(as_handle(handle_));
}

// OPEN_ALWAYS keeps the contents of an existing file, where CREATE_ALWAYS would empty it before
// the entry could be looked at. Write sharing is left out, so a second writer is refused while
// this handle is open.
Result<OutFile> OutFile::create_no_follow(const fs::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link planted at the name instead of its target; such an
  // entry is then refused, so nothing is ever written through it.
  HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  // From here the object owns the handle, and each early return closes it. The error code is read
  // while the return value is built, before that close can change it.
  OutFile file(reinterpret_cast<intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return fail(error_text(last_error()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return fail(error_text(kStoppedOnSymlink));
  // A fresh handle stands at offset 0, so this empties an existing file. It has to come after the
  // link check and before the first write.
  if (!::SetEndOfFile(h)) return fail(error_text(last_error()));
  return file;
}

// CREATE_NEW fails when the name is taken, even by a link, so neither the link check nor the
// truncation of create_no_follow is needed.
Result<OutFile> OutFile::create_new(const fs::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  return OutFile(reinterpret_cast<intptr_t>(h));
}

Status OutFile::write_all(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile counts in a DWORD, so large buffers go out in pieces of at most 1 GiB: 2.5 GiB
    // takes writes of 1, 1 and 0.5 GiB. If a later piece fails, the earlier ones stay in the file.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(as_handle(handle_), p, chunk, &written, nullptr))
      return fail(error_text(last_error()));
    p += written;
    size -= written;
  }
  return {};
}

Status OutFile::sync() {
  if (!::FlushFileBuffers(as_handle(handle_))) return fail(error_text(last_error()));
  return {};
}

Status OutFile::close() {
  if (!is_open()) return {};
  // The member is cleared before the close, so after a failure the destructor does not try the
  // same handle again, and a second close() returns success.
  HANDLE h = as_handle(std::exchange(handle_, kInvalid));
  if (!::CloseHandle(h)) return fail(error_text(last_error()));
  return {};
}

// NTFS logs a rename in its own journal before it is done: there is no folder to flush.
Status sync_folder(const fs::path&) { return {}; }

std::optional<fs::path> final_path(const fs::path& path) {
  // No access is asked for; backup semantics let a folder open too. Links are followed.
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = 0;
  for (;;) {
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Success returns the length without the NUL, always below the buffer size. A 300-character
    // path first returns 301; the buffer grows to that and the next call returns 300.
    if (n == 0 || n < buffer.size()) break;
    buffer.resize(n);  // the length needed, its NUL included
  }
  ::CloseHandle(h);
  if (n == 0) return std::nullopt;
  buffer.resize(n);
  // "\\?\C:\..." or "\\?\UNC\server\share\...": the plain form, unless the path needs the long one.
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLong = L"\\\\?\\";
  std::wstring plain = buffer;
  // The UNC prefix is tested first because it also starts with the shorter one, which would leave
  // "UNC\server\share", a relative path.
  if (buffer.starts_with(kUnc))
    plain = L"\\\\" + buffer.substr(kUnc.size());
  else if (buffer.starts_with(kLong))
    plain = buffer.substr(kLong.size());
  // MAX_PATH counts the NUL, so the plain form may have at most 259 characters.
  return fs::path(plain.size() < MAX_PATH ? plain : buffer);
}

Status replace_file(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails instead of turning into
  // a copy, which could be seen half done.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return fail(error_text(last_error()));
  return {};
}

// Makes the same move as replace_file but hands back the raw system code, so a caller can compare
// it; an empty error_code means success.
std::error_code rename_path(const fs::path& from, const fs::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return std::error_code(last_error(), std::system_category());
}

}  // namespace tavo::platform

namespace tavo::platform {

InFile& InFile::operator=(InFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kInvalid) ::CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

InFile::~InFile() {
  if (handle_ != kInvalid) ::CloseHandle(as_handle(handle_));
}

Result<InFile> InFile::open_regular(const fs::path& path) {
  // Backup semantics let a folder open, so that it is told apart from a file that cannot be read.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  // Owned from here, so the refusals below close the handle.
  InFile file(reinterpret_cast<intptr_t>(h));
  // A device name (CON, COM1, a pipe) opens as something other than a disk file.
  if (::GetFileType(h) != FILE_TYPE_DISK) return fail(std::string(kNotRegularFile));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return fail(error_text(last_error()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return fail(error_text(std::make_error_code(std::errc::is_a_directory)));
  return file;
}

Result<uint64_t> InFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(as_handle(handle_), &size)) return fail(error_text(last_error()));
  return static_cast<uint64_t>(size.QuadPart);
}

Status InFile::seek(uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  // An offset above INT64_MAX would turn negative in the signed field, so it is refused before the
  // call. No system error is set then, which is why the next line picks the code by the same test.
  if (offset > static_cast<uint64_t>(INT64_MAX) || !::SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN))
    return fail(error_text(offset > static_cast<uint64_t>(INT64_MAX) ? ERROR_NEGATIVE_SEEK : last_error()));
  return {};
}

// Loops until the buffer is full or the file ends, so a count below size means the end was
// reached. A failure after some bytes returns only the error, though the file position has already
// moved.
Result<size_t> InFile::read(void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < size) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(as_handle(handle_), p + got, chunk, &n, nullptr)) return fail(error_text(last_error()));
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::optional<FileId> file_id(const fs::path& path) {
  // No access is asked for, only the attributes; backup semantics let a folder open.
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!read) return std::nullopt;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x100000002.
  return FileId{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

namespace {

// 100-nanosecond ticks since 1601-01-01; the Unix epoch is 11644473600 s later.
std::chrono::system_clock::time_point time_of(int64_t ticks) {
  // 11644473600 s times 10,000,000 ticks. A value of 116444736010000000 leaves 10,000,000 ticks,
  // one second after the Unix epoch.
  constexpr int64_t kUnixEpoch = 116444736000000000LL;
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(ticks - kUnixEpoch)));
}

}  // namespace

std::optional<FileStat> file_stat(const fs::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  // Both queries use one handle, so they describe the same file even if the name is replaced in
  // between. The second is needed for ChangeTime, which also moves when only metadata changes.
  const bool read = ::GetFileInformationByHandle(h, &info) &&
                    ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  ::CloseHandle(h);
  if (!read) return std::nullopt;
  // The identity is put together as in file_id, so the two can be compared.
  return FileStat{{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                  (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                  time_of(basic.LastWriteTime.QuadPart),
                  time_of(basic.ChangeTime.QuadPart)};
}

// The limit counts UTF-16 units, not bytes: 100 characters of three UTF-8 bytes each are 300 bytes
// but 100 units, and fit. A character outside the basic plane counts as two.
bool file_name_fits(std::string_view name) { return win32::widen(name).size() <= 255; }

}  // namespace tavo::platform
