#pragma once
// Events pushed to the page: evaluated as a call into the bridge, on the UI thread, for the
// events the page listens to.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "main/json.hpp"
#include "shell/gtk/ui_thread.hpp"

namespace tavo::gtk {

class PageEvents {
 public:
  explicit PageEvents(UiThread ui) : ui_(ui) {}

  // UI thread: the web view to deliver to, or null once it is gone.
  void attach(WebKitWebView* view) { view_ = view; }
  // UI thread: a new page has no listeners yet.
  void forget_listeners() { listened_.clear(); }
  // With a marker, the page is told "__listening" with it behind every event emitted so far,
  // so the new listener gets only the events that follow.
  void listen(const std::string& event, std::optional<uint64_t> marker = std::nullopt);
  void unlisten(const std::string& event) { listened_.erase(event); }

  // Any thread; delivered after everything already queued on the UI thread.
  void emit(const std::string& event, const Json& payload);

 private:
  void deliver(const std::string& event, const std::string& payload) const;
  void evaluate(const std::string& script) const;

  UiThread ui_;
  WebKitWebView* view_ = nullptr;
  std::set<std::string, std::less<>> listened_;
};

}  // namespace tavo::gtk
