#include "shell/manifest.hpp"

#include <array>

namespace tavo::manifest {

std::string content_security_policy(std::string_view ipc_origin, std::string_view script_sha256_b64) {
  std::string policy(kCspBase);
  policy += ' ';
  policy += ipc_origin;
  policy += "; script-src 'self' 'sha256-";
  policy += script_sha256_b64;
  policy += '\'';
  return policy;
}

namespace {

// Granted to `main`: the default sets (app information, events, images, menus, paths, resources,
// tray, webview and window queries with the double-click maximise toggle), close, minimise,
// start dragging, and the OK/Cancel message box.
constexpr std::array kGranted = {
    std::string_view("app.version"),          std::string_view("app.name"),
    std::string_view("event.listen"),         std::string_view("event.unlisten"),
    std::string_view("event.emit"),           std::string_view("window.is_maximized"),
    std::string_view("window.is_minimized"),  std::string_view("window.inner_size"),
    std::string_view("window.outer_position"), std::string_view("window.title"),
    std::string_view("window.toggle_maximize"), std::string_view("window.close"),
    std::string_view("window.minimize"),      std::string_view("window.start_dragging"),
    std::string_view("dialog.message"),
};

}  // namespace

bool operation_permitted(std::string_view window_label, std::string_view operation) {
  if (window_label != kMainWindow.label) return false;
  for (auto granted : kGranted)
    if (granted == operation) return true;
  return false;
}

std::string permission_error(std::string_view window_label, std::string_view operation) {
  return std::string(operation) + " not allowed on window \"" + std::string(window_label) +
         "\": the window has no permission for this operation";
}

}  // namespace tavo::manifest
