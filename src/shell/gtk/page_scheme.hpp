#pragma once
// The page's own scheme: the embedded front-end files, served from memory with the manifest's
// content security policy.
#include <webkit2/webkit2.h>

#include <string>

namespace tavo::gtk {

class PageScheme {
 public:
  PageScheme();

  // UI thread, as WebKit calls scheme handlers.
  void handle(WebKitURISchemeRequest* request) const;

 private:
  std::string policy_;
};

}  // namespace tavo::gtk
