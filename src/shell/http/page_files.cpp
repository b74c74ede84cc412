/*
 * Builds a table of files from the embedded assets and looks request paths up in it. load() fills
 * the table and changes only the page on the way; find() just reads it.
 */
#include "shell/http/page_files.hpp"

#include "shell/http/bridge_script.hpp"
#include "shell/manifest.hpp"

namespace tavo::shell::http {

namespace {

constexpr std::string_view kModuleScript = "<script type=\"module\"";

Result<std::string> with_bridge(std::string page) {
  const size_t at = page.find(kModuleScript);
  if (at == std::string::npos) return fail("the embedded page has no module script");
  // A classic script runs as soon as the parser reaches it, while a module script is deferred, so
  // the bridge is in place before the page's own code starts.
  page.insert(at, "<script src=\"" + std::string(kBridgePath) + "\"></script>\n    ");
  return page;
}

}  // namespace

Result<PageFiles> PageFiles::load() {
  PageFiles files;
  for (const auto& asset : manifest::embedded_assets()) {
    std::string body = manifest::asset_content(asset);
    if (asset.path == "/index.html") {
      auto page = with_bridge(std::move(body));
      if (!page) return std::move(page).take_error();
      body = std::move(*page);
    }
    files.files_.emplace(std::string(asset.path),
                         ServedFile{std::string(asset.mime), std::move(body)});
  }
  return files;
}

const ServedFile* PageFiles::find(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  auto it = files_.find(path);
  // The pointer leads into the map's own entry, so it must not outlive this object.
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace tavo::shell::http
