#pragma once
// The test shell's command line: `tavo-launcher-http [--port N]`.
#include "main/result.hpp"

namespace tavo::shell::http {

struct HttpOptions {
  int port = 0;  // 0: a free port chosen by the system
};

inline constexpr const char* kUsage = "usage: tavo-launcher-http [--port N]";

Result<HttpOptions> parse_http_options(int argc, char** argv);

}  // namespace tavo::shell::http
