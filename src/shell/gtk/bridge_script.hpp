#pragma once
// The bridge object the page talks to, defined before any of the page's own scripts run.
#include <string_view>

namespace tavo::gtk {

std::string_view bridge_script();

}  // namespace tavo::gtk
