/*
 * Sets up the default web context and builds the view on it. register_schemes ties the two schemes
 * to their handler objects, and create_web_view makes a view in that same context with the bridge
 * script and a policy handler. From then on decide_policy rules on navigations, using is_page_uri
 * as the test. The schemes must be registered before the view loads the page, or its address has
 * no handler.
 */
#include "shell/gtk/web_view.hpp"

#include <string>

#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/schemes.hpp"

namespace tavo::gtk {

namespace {

// TRUE tells WebKit that the decision was made here, so each such path has called use or ignore
// first; FALSE leaves it to WebKit's default.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Links, scripts and dropped files alike: only the page's own files may be shown.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_page_uri(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // the program has one window
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // What cannot be shown would become a download; the page never asks for one.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// The root's closing slash matters: without it a host such as localhost.other would pass the
// prefix test. A null URI is not a page URI, so its navigation is ignored.
bool is_page_uri(const char* uri) {
  return uri && std::string_view(uri).starts_with(kPageRoot);
}

void register_schemes(PageScheme& page, IpcScheme& ipc) {
  WebKitWebContext* context = webkit_web_context_get_default();
  // The C functions need terminated strings, which a string_view does not promise, hence the
  // copies.
  const std::string page_scheme(kPageScheme), ipc_scheme(kIpcScheme);
  webkit_web_context_register_uri_scheme(
      context, page_scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer handler) {
        // WebKit is given only the bare address, with no destroy function, so the caller keeps
        // ownership of both handlers.
        static_cast<PageScheme*>(handler)->handle(request);
      },
      &page, nullptr);
  webkit_web_context_register_uri_scheme(
      context, ipc_scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer handler) {
        static_cast<IpcScheme*>(handler)->handle(request);
      },
      &ipc, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both secure, so the page is a secure context and its calls are not mixed content; the
  // channel answers cross-origin requests from the page.
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme.c_str());
}

WebKitWebView* create_web_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source(bridge_script());
  // Only the top frame gets the bridge; an embedded frame does not. The two null lists put no
  // limit on which addresses it is injected into.
  WebKitUserScript* bridge =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  // The context and the content manager can be set only at construction, so they are passed here
  // and not afterwards.
  GObject* made =
      G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!made || !WEBKIT_IS_WEB_VIEW(made)) return nullptr;
  WebKitWebView* view = WEBKIT_WEB_VIEW(made);
  // An alpha of 0 lets what lies behind the view show through where the page paints nothing.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  return view;
}

}  // namespace tavo::gtk
