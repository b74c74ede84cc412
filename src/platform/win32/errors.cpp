// The system's error text in the form every message uses: "<description> (os error N)".
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace tavo::platform {

std::string error_text(int os_error) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(os_error), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  // The system's texts end with a line break.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  std::string description = text.empty() ? "Unknown error" : win32::narrow(text);
  return description + " (os error " + std::to_string(os_error) + ")";
}

std::string error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) return error_text(error.value());
  // The C runtime's errno values (std::filesystem reports some of its failures that way) have
  // no system text of their own.
  if (error.category() == std::generic_category())
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
  return error.message();
}

int last_error() {
  return static_cast<int>(::GetLastError());
}

bool access_denied(const std::error_code& error) {
  if (error.category() == std::system_category()) return error.value() == ERROR_ACCESS_DENIED || error.value() == 10013;
  // std::filesystem reports a refused rename as the C runtime's EACCES.
  return error == std::errc::permission_denied;
}

}  // namespace tavo::platform
