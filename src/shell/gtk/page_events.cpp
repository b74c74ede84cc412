#include "shell/gtk/page_events.hpp"

namespace tavo::gtk {

void PageEvents::emit(const std::string& event, const Json& payload) {
  ui_.post([this, event, text = compact(payload)] { deliver(event, text); });
}

void PageEvents::listen(const std::string& event, std::optional<uint64_t> marker) {
  listened_.insert(event);
  // Queued like an event, so it reaches the page after every event emitted before it.
  if (marker)
    ui_.post([this, m = *marker] {
      evaluate("window.__TAVO__ && window.__TAVO__.__listening(" + std::to_string(m) + ");");
    });
}

void PageEvents::deliver(const std::string& event, const std::string& payload) const {
  if (!listened_.contains(event)) return;
  // Both parts are JSON texts, which are valid script expressions as they stand.
  evaluate("window.__TAVO__ && window.__TAVO__.__deliver(" + compact(Json(event)) + ", " +
           payload + ");");
}

void PageEvents::evaluate(const std::string& script) const {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tavo::gtk
