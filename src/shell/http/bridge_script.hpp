#pragma once
// The page's bridge object, window.__TAVO__, as this shell provides it: a classic script served
// at /__shell/bridge.js and run before the page's module script.
#include <string_view>

namespace tavo::shell::http {

inline constexpr std::string_view kBridgePath = "/__shell/bridge.js";

std::string_view bridge_script();

}  // namespace tavo::shell::http
