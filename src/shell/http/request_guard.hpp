#pragma once
// Who may talk to the test shell: only pages and tools on this machine that hold its token.
#include <string>
#include <string_view>

#include "main/result.hpp"

namespace tavo::shell::http {

// A fresh secret for one run: 32 random bytes as 64 hexadecimal digits.
Result<std::string> make_token();

// True when the Host header names this machine's loopback interface (127.0.0.1, localhost or
// [::1]) with our port. Anything else may be a page elsewhere that rebound its name to us.
bool loopback_host(std::string_view host, int port);

// Compares without leaking through timing how much of the token was right.
bool token_matches(std::string_view given, std::string_view token);

}  // namespace tavo::shell::http
