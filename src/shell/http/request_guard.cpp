/*
 * Makes the token for a run and checks the two things a request presents, its Host header and its
 * token. The checks keep no state: the shell passes in its own port and token each time.
 */
#include "shell/http/request_guard.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>

namespace tavo::shell::http {

Result<std::string> make_token() {
  std::array<unsigned char, 32> bytes{};
  // RAND_bytes returns 1 only on success; any other result ends here, so no token is made from
  // bytes that were not filled.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    return fail(std::string("cannot make the shell's token: ") + reason.data());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high half comes first, so 0xa7 becomes "a7".
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 0x0f]);
  }
  return token;
}

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

bool loopback_host(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  // With port 8080, "localhost:8080" leaves the name "localhost"; a bare ":8080" or a host without
  // a port is refused.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix)
    return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || name == "[::1]" || equal_ignoring_case(name, "localhost");
}

bool token_matches(std::string_view given, std::string_view token) {
  // The comparison below reads token.size() bytes from both sides, so the lengths must agree
  // first. An empty token matches nothing.
  if (token.empty() || given.size() != token.size()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace tavo::shell::http
