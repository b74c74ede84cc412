#pragma once
// The page's web view: the two schemes, the bridge injected at document start, a transparent
// background, and no way to navigate anywhere but the page.
#include <webkit2/webkit2.h>

#include "shell/gtk/ipc_scheme.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace tavo::gtk {

// Registers both schemes on the web context the view uses. Once per process: the handlers
// must outlive every request.
void register_schemes(PageScheme& page, IpcScheme& ipc);

// A new web view, floating (the window takes it), or null when none could be made.
WebKitWebView* create_web_view();

// Whether a URI names one of the page's own files.
bool is_page_uri(const char* uri);

}  // namespace tavo::gtk
