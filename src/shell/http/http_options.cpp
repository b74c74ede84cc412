/*
 * Reads the command line in one pass and stops with an error at the first argument it does not
 * know or cannot use.
 */
#include "shell/http/http_options.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace tavo::shell::http {

Result<HttpOptions> parse_http_options(int argc, char** argv) {
  HttpOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--port") return fail("unknown argument " + std::string(arg));
    if (i + 1 >= argc) return fail("--port needs a port number");
    const std::string_view value = argv[++i];
    int port = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // from_chars stops at the first character that does not fit, so "80x" yields 80 without an
    // error and only the comparison with the end rejects it.
    if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
      return fail("--port needs a port number from 0 to 65535, not " + std::string(value));
    options.port = port;
  }
  return options;
}

}  // namespace tavo::shell::http
