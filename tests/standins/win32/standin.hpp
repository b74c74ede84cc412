#pragma once
// What the Windows stand-ins share: UTF-8 text at the edges (arguments, environment, paths),
// output written as raw bytes to the standard handles, records written whole through a rename,
// and crashes raised for real. They use the system directly, not the launcher's platform layer,
// so the launcher is seen from the outside.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

inline std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline fs::path path_of(std::string_view text) { return fs::path(wide(text)); }
inline std::string text_of(const fs::path& path) { return utf8(path.native()); }

// The arguments after the program's own name, as the system reads its command line.
inline std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 1; args && i < count; ++i) out.push_back(utf8(args[i]));
  if (args) ::LocalFree(args);
  return out;
}

inline fs::path own_path() {
  std::wstring buffer(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return fs::path(buffer.substr(0, n));
}

inline std::string current_folder() {
  std::wstring buffer(32768, L'\0');
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  return utf8(std::wstring_view(buffer.data(), n));
}

inline std::optional<std::string> env(const std::string& name) {
  std::wstring key = wide(name);
  DWORD n = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return utf8(value);
}

// The whole environment as the process received it; the drive entries ("=C:") are left out.
inline Json environment() {
  Json out = Json::object();
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; p && *p; p += std::wcslen(p) + 1) {
    std::wstring_view entry(p);
    size_t eq = entry.find(L'=', 1);
    if (entry.front() == L'=' || eq == std::wstring_view::npos) continue;
    out[utf8(entry.substr(0, eq))] = utf8(entry.substr(eq + 1));
  }
  if (block) ::FreeEnvironmentStringsW(block);
  return out;
}

// Bytes to standard output or standard error exactly as given: no line-end translation. False
// when they could not all be written (the reader has gone).
inline bool write_to(DWORD which, std::string_view bytes) {
  HANDLE h = ::GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return bytes.empty();
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}
inline void say(std::string_view text, bool to_stderr = false) {
  write_to(to_stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, std::string(text) + "\n");
}

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A whole file through a rename, so a reader never sees it half-written.
inline void write_atomically(const fs::path& path, std::string_view text) {
  fs::path target = fs::absolute(path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::path temp = target;
  temp += L".tmp";
  write_file(temp, text);
  ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

inline bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The Windows exception a POSIX crash signal stands for (docs/game-runtime.md), so a scenario
// written for the POSIX stand-ins ends the same way here.
inline uint32_t exception_for_signal(int signal) {
  switch (signal) {
    case 11: return 0xC0000005;  // access violation
    case 7: return 0xC0000006;   // in-page error
    case 4: return 0xC000001D;   // illegal instruction
    case 8: return 0xC0000094;   // integer division by zero
    case 5: return 0x80000003;   // breakpoint
    case 6: return 0xC0000409;   // fast fail
    case 2: return 0xC000013A;   // console interrupt
    case 9: case 15: case 1: return 1;  // what taskkill /F leaves
    default: return 128 + static_cast<uint32_t>(signal);
  }
}

// An exit code as a scenario gives it: any 32 bits, written signed (-1073741819) or not.
inline UINT exit_code(const Json& value) {
  return value.is_number_unsigned() ? static_cast<UINT>(value.get<uint64_t>())
                                    : static_cast<UINT>(value.get<int64_t>());
}

// Ends the process by a real unhandled exception: the system ends it with the exception's code,
// as it ends a crashed game. No debugger and no error box are asked for.
[[noreturn]] inline void crash(uint32_t code) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
  if (code & 0x80000000u) ::RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  ::ExitProcess(code);  // not an exception code: the plain exit a killed process gets
}

}  // namespace standin
