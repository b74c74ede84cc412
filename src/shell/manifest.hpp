#pragma once
// The application manifest: the fixed description from which the shells create the one window
// and its webview.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::manifest {

inline constexpr std::string_view kProductName = "tavo-launcher";
inline constexpr std::string_view kVersion = "0.1.4";
// Names the roaming application-data folder that holds launcher.json.
inline constexpr std::string_view kIdentifier = "io.github.tavo-recomp.do2launcher";
// The identifier an earlier release used; its folder is a sibling of ours.
inline constexpr std::string_view kEarlierIdentifier = "io.github.tavo-recomp.tavo-launcher";

struct WindowConfig {
  std::string_view label = "main";
  std::string_view url = "index.html";
  std::string_view title = "TAVO DO2 recomp launcher";
  int width = 980;
  int height = 660;
  int min_width = 860;
  int min_height = 600;
  bool centered = true;
  bool decorations = false;
  bool transparent = true;
  bool shadow = true;
  bool resizable = true;
};

inline constexpr WindowConfig kMainWindow{};

// The stored policy; the shells append the script-src with the module script's hash.
inline constexpr std::string_view kCspBase =
    "default-src 'self'; img-src 'self' data:; media-src 'self'; style-src 'self' "
    "'unsafe-inline'; connect-src ipc:";
// The IPC origin of the window shell, the second connect-src source.
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// The full policy a shell serves: the stored text with `ipc_origin` as the second connect-src
// source, then script-src 'self' with the hash of the one module script.
std::string content_security_policy(std::string_view ipc_origin, std::string_view script_sha256_b64);

// Shell operations the page may ask for. Anything else known to a shell is refused with
// permission_error(); the program's own commands never need a permission.
bool operation_permitted(std::string_view window_label, std::string_view operation);
std::string permission_error(std::string_view window_label, std::string_view operation);

// One embedded front-end file, stored Brotli-compressed.
struct Asset {
  std::string_view path;       // "/index.html"
  std::string_view mime;       // "text/html"
  std::span<const uint8_t> brotli;
};

// The embedded files in their stored order, and the base64 SHA-256 of the module script.
std::span<const Asset> embedded_assets();
std::string_view script_sha256_base64();

// The asset for a request path ("/" is the page), or null.
const Asset* find_asset(std::string_view path);
// Brotli-decompressed content of an asset.
std::string asset_content(const Asset& asset);

}  // namespace tavo::manifest
