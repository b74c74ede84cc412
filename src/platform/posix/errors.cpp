// The system's error text in the form every message uses: "<description> (os error N)".
#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"

namespace tavo::platform {

std::string error_text(int os_error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = ::strerror_r(os_error, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(os_error) + ")";
}

std::string error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return error_text(error.value());
  return error.message();
}

int last_error() { return errno; }

bool access_denied(const std::error_code& error) { return error == std::errc::permission_denied; }

}  // namespace tavo::platform
