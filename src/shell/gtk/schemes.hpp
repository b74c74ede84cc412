#pragma once
// The page's own origin and the channel it calls the back end on.
#include <string_view>

namespace tavo::gtk {

inline constexpr std::string_view kPageScheme = "tavo";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kPageOrigin = "tavo://localhost";
// Every page file lives below this; the web view goes nowhere else.
inline constexpr std::string_view kPageRoot = "tavo://localhost/";

}  // namespace tavo::gtk
