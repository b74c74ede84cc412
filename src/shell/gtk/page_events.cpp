#include "shell/gtk/page_events.hpp"

namespace tavo::gtk {

void PageEvents::emit(const std::string& event, const Json& payload) {
  ui_.post([this, event, text = compact(payload)] { deliver(event, text); });
}

void PageEvents::deliver(const std::string& event, const std::string& payload) const {
  if (!view_ || !listened_.contains(event)) return;
  // Both parts are JSON texts, which are valid script expressions as they stand.
  const std::string script = "window.__TAVO__ && window.__TAVO__.__deliver(" +
                             compact(Json(event)) + ", " + payload + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tavo::gtk
