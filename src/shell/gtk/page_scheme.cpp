/*
 * Answers a page request out of the manifest's assets: the method is checked first, then host and
 * path pick the file, and the 405, 404 and 200 answers carry the same two headers.
 */
#include "shell/gtk/page_scheme.hpp"

#include "shell/gtk/scheme_request.hpp"
#include "shell/gtk/schemes.hpp"
#include "shell/manifest.hpp"

namespace tavo::gtk {

namespace {
constexpr std::string_view kText = "text/plain; charset=utf-8";
}

PageScheme::PageScheme()
    : policy_(manifest::content_security_policy(manifest::kIpcOrigin,
                                                manifest::script_sha256_base64())) {}

void PageScheme::handle(WebKitURISchemeRequest* raw) const {
  SchemeRequest request(raw);
  const Headers headers = {{"Content-Security-Policy", policy_},
                           {"X-Content-Type-Options", "nosniff"}};
  const std::string method = request.method();
  if (method != "GET" && method != "HEAD")
    return request.respond(405, kText, "the page's files are only read", headers);
  const auto path = request.path();
  // A foreign host or a path that does not decode ends in the same 404 as an unknown file, without
  // a lookup.
  const manifest::Asset* asset =
      request.host() == kHost && path ? manifest::find_asset(*path) : nullptr;
  if (!asset) return request.respond(404, kText, "not found", headers);
  request.respond(200, asset->mime, method == "HEAD" ? "" : manifest::asset_content(*asset),
                  headers);
}

}  // namespace tavo::gtk
