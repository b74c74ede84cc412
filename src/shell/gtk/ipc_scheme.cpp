/*
 * Answers the page's calls over a custom URI scheme: paths under /shell/ go to the shell's
 * operations, other paths are command names for the dispatch hook. Host and origin are checked
 * first, then method, then body size, and a failed check is answered at once. The callbacks share
 * ownership of the request, so an answer can be sent after handle() has returned.
 */
#include "shell/gtk/ipc_scheme.hpp"

#include <memory>

#include "main/dispatcher.hpp"
#include "shell/gtk/scheme_request.hpp"
#include "shell/gtk/schemes.hpp"

namespace tavo::gtk {

namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";
// The closing slash counts: "/shell/abc" is the shell operation "abc", while plain "/shell" is a
// command named "shell".
constexpr std::string_view kShellPrefix = "/shell/";

// Only the page's own origin may read the answers.
Headers answer_headers() {
  // no-store matters because each answer is the result of one call and must not be reused for the
  // next.
  return {{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
          {"Vary", "Origin"},
          {"Cache-Control", "no-store"}};
}

void respond(SchemeRequest& request, Outcome outcome, std::string body) {
  // Only ok carries JSON; the other outcomes carry a plain text message.
  switch (outcome) {
    case Outcome::ok:
      return request.respond(200, kJson, std::move(body), answer_headers());
    case Outcome::failed:
      return request.respond(400, kText, std::move(body), answer_headers());
    case Outcome::refused:
      return request.respond(403, kText, std::move(body), answer_headers());
    case Outcome::unknown:
      return request.respond(404, kText, std::move(body), answer_headers());
  }
}

}  // namespace

void IpcScheme::handle(WebKitURISchemeRequest* raw) {
  // Shared, because the callbacks below are copied into function objects and may outlive this
  // call.
  auto request = std::make_shared<SchemeRequest>(raw);
  const auto origin = request->header("Origin");
  // A missing Origin is refused too. This answer carries no allow-origin header, so a foreign
  // page's script cannot read it.
  if (request->host() != kHost || !origin || *origin != kPageOrigin)
    return request->respond(403, kText, "calls are taken from the launcher's page only", {});

  const std::string method = request->method();
  if (method == "OPTIONS") {
    // A POST with a JSON content type to another origin makes the browser ask first. The answer
    // may be cached for 600 seconds, ten minutes.
    Headers preflight = answer_headers();
    preflight.emplace_back("Access-Control-Allow-Methods", "POST");
    preflight.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    preflight.emplace_back("Access-Control-Max-Age", "600");
    return request->respond(204, kText, "", preflight);
  }
  if (method != "POST") {
    Headers allow = answer_headers();
    allow.emplace_back("Allow", "POST, OPTIONS");
    return request->respond(405, kText, "calls are made with POST", allow);
  }

  const auto path = request->path();
  const std::string target = path ? *path : "";
  // Bodies are read as JSON: none may be larger than this, and their depth is limited where
  // they are parsed (CallArgs::parse).
  constexpr size_t kMaxBody = 16u << 20;
  // The limit is 16 x 1,048,576 = 16,777,216 bytes; an empty result is answered as too large.
  const auto read = request->body(kMaxBody);
  if (!read) return request->respond(413, kText, "The request body is larger than 16 MiB.", answer_headers());
  const std::string& body = *read;

  if (target.starts_with(kShellPrefix)) {
    const std::string operation = target.substr(kShellPrefix.size());
    return operations_.run(operation, body, [request](Outcome outcome, std::string text) {
      respond(*request, outcome, std::move(text));
    });
  }

  // Only one leading slash is removed: "/abc" gives "abc". A request without a path gives an empty
  // name.
  const std::string name = target.starts_with('/') ? target.substr(1) : target;
  // The answer may come later and from any thread; it is sent from the UI thread.
  shell::Reply reply{[ui = ui_, request](bool ok, std::string text) {
    // The closure holds its own copy of the UI thread handle and the request, so it does not
    // depend on this object. It is mutable so that the text can be moved out.
    ui.post([request, ok, text = std::move(text)]() mutable {
      respond(*request, ok ? Outcome::ok : Outcome::failed, std::move(text));
    });
  }};
  // False means that no command has this name. The reply must then stay unused, or the request
  // would be answered twice.
  if (!hooks_.dispatch(name, body, std::move(reply)))
    respond(*request, Outcome::unknown, command_not_found(name));
}

}  // namespace tavo::gtk
