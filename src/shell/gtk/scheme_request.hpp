#pragma once
// One request to a custom scheme, held until it is answered: answered at most once, on the UI
// thread, with a status, a content type, headers and a body.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::gtk {

using Headers = std::vector<std::pair<std::string, std::string>>;

class SchemeRequest {
 public:
  explicit SchemeRequest(WebKitURISchemeRequest* request);
  ~SchemeRequest();
  SchemeRequest(const SchemeRequest&) = delete;
  SchemeRequest& operator=(const SchemeRequest&) = delete;

  // UI thread only; a second answer is dropped.
  void respond(int status, std::string_view content_type, std::string body, const Headers& headers);

  std::string method() const;
  // The host of the request's URI, empty when it has none.
  std::string host() const;
  // The URI's path, percent-decoded; none when it does not decode to text without NUL bytes.
  std::optional<std::string> path() const;
  std::optional<std::string> header(const char* name) const;
  // The whole request body, when it is at most `limit` bytes; WebKit hands it over from memory.
  std::optional<std::string> body(size_t limit) const;

 private:
  WebKitURISchemeRequest* request_;
};

}  // namespace tavo::gtk
