#include "shell/http/test_overrides.hpp"

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace tavo::shell::http {

namespace {

// "http://host" or "https://host:port": a base that only a path may follow.
bool is_base_address(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("http://")) rest = text.substr(7);
  else if (text.starts_with("https://")) rest = text.substr(8);
  else return false;
  if (rest.empty()) return false;
  for (char c : rest) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!plain) return false;
  }
  return true;
}

Status take(const char* name, std::string& into) {
  auto value = platform::get_env(name);
  if (!value) return {};
  if (!is_base_address(*value))
    return fail(std::string(name) + " must be a scheme and a host with an optional port, such as http://127.0.0.1:8123, not " + *value);
  into = *value;
  return {};
}

}  // namespace

Result<HostingAddresses> hosting_from_test_env() {
  HostingAddresses hosting;
  for (auto [name, field] : {std::pair{"TAVO_TEST_API_BASE", &hosting.api_base},
                             std::pair{"TAVO_TEST_WEB_BASE", &hosting.web_base},
                             std::pair{"TAVO_TEST_RAW_BASE", &hosting.raw_base}}) {
    if (Status s = take(name, *field); !s) return std::move(s).take_error();
  }
  return hosting;
}

}  // namespace tavo::shell::http
