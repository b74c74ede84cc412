// Writes back the arguments it was given, as the system reads them from its command line, each
// followed by a NUL byte. On Windows that is CommandLineToArgvW's reading, written as UTF-8.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args) return 2;
  _setmode(_fileno(stdout), _O_BINARY);
  for (int i = 0; i < count; ++i) {
    // The size counts the terminating NUL, which is written as the separator.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, text.data(), n, nullptr, nullptr);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  ::LocalFree(args);
#else
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
#endif
  return std::fflush(stdout) == 0 ? 0 : 1;
}
