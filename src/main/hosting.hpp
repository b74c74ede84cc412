#pragma once
// The code-hosting service's addresses: the one place the core keeps them. The product uses
// these values as they are; only the HTTP test shell hands in others (loopback servers).
#include <string>

namespace tavo {

struct HostingAddresses {
  std::string api_base = "https://api.github.com";            // REST API
  std::string web_base = "https://github.com";                // release pages and downloads
  std::string raw_base = "https://raw.githubusercontent.com"; // raw files of a repository
};

}  // namespace tavo
