// System facts on Windows: environment, free space, processors, time.
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"
#include "platform/x86_features.hpp"

namespace tavo::platform {

std::optional<std::string> get_env(const std::string& name) {
  std::wstring wide_name = win32::widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // A variable set to the empty text also answers 0; only ERROR_ENVVAR_NOT_FOUND means unset.
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                        static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) return win32::narrow(std::wstring_view(value.data(), n));
    value.resize(n);  // n counts the terminator when the buffer was too small
  }
}

Result<uint64_t> free_bytes(const fs::path& path) {
  // The call wants a folder; a file counts as the folder that holds it.
  fs::path folder = path;
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    folder = path.has_parent_path() ? path.parent_path() : fs::path(L".");
  std::wstring text = folder.native();
  // A share root is only accepted with its trailing separator.
  if (text.empty() || (text.back() != L'\\' && text.back() != L'/')) text += L'\\';
  ULARGE_INTEGER for_caller{};
  if (!::GetDiskFreeSpaceExW(text.c_str(), &for_caller, nullptr, nullptr))
    return fail(error_text(last_error()));
  return static_cast<uint64_t>(for_caller.QuadPart);
}

unsigned logical_processors() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

CpuFeatures cpu_features() {
  return read_x86_features();
}

std::chrono::system_clock::time_point precise_now() {
  FILETIME ft{};
  ::GetSystemTimePreciseAsFileTime(&ft);
  // 100-nanosecond ticks since 1601-01-01; the Unix epoch is 11644473600 s later.
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  constexpr int64_t kUnixEpoch = 116444736000000000LL;
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(ticks - kUnixEpoch)));
}

}  // namespace tavo::platform
