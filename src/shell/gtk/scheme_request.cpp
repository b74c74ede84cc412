/*
 * Wraps one WebKit scheme request in a counted reference and turns the C API's nullable results
 * into strings and optionals. The constructor takes the reference, and whichever comes first of
 * respond and the destructor gives it up. After respond the pointer is null, so the readers fall
 * back: method says GET, host and body are empty, path and header are none.
 */
#include "shell/gtk/scheme_request.hpp"

#include <libsoup/soup.h>

#include <array>

namespace tavo::gtk {

SchemeRequest::SchemeRequest(WebKitURISchemeRequest* request)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

SchemeRequest::~SchemeRequest() {
  // The last holder may be a worker thread; WebKit's objects are let go on the UI thread.
  if (request_)
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer request) {
          g_object_unref(request);
          return G_SOURCE_REMOVE;
        },
        request_, nullptr);
}

void SchemeRequest::respond(int status, std::string_view content_type, std::string body,
                            const Headers& headers) {
  if (!request_) return;
  // The body is moved to the heap and owned by the GBytes, because the stream may still be read
  // after this function has returned.
  auto* text = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), +[](gpointer data) { delete static_cast<std::string*>(data); },
      text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                        soup_status_get_phrase(static_cast<guint>(status)));
  const std::string type(content_type);
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(fields, name.c_str(), value.c_str());
  // Replaces rather than appends, so a Content-Type among the caller's headers does not go out
  // beside this one.
  if (!type.empty()) soup_message_headers_replace(fields, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, fields);  // takes the headers
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request_, response);
  // The response holds the stream and the stream holds the bytes; only the local references are
  // dropped here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(request_);
  // Null makes a second respond return early and keeps the destructor from releasing the request
  // again.
  request_ = nullptr;
}

std::string SchemeRequest::method() const {
  const char* method = request_ ? webkit_uri_scheme_request_get_http_method(request_) : nullptr;
  return method ? method : "GET";
}

std::string SchemeRequest::host() const {
  if (!request_) return {};
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request_), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  const char* host = g_uri_get_host(uri);
  std::string out = host ? host : "";
  g_uri_unref(uri);
  return out;
}

std::optional<std::string> SchemeRequest::path() const {
  const char* raw = request_ ? webkit_uri_scheme_request_get_path(request_) : nullptr;
  if (!raw) return std::nullopt;
  gchar* decoded = g_uri_unescape_string(raw, nullptr);  // null for a bad escape or a NUL
  if (!decoded) return std::nullopt;
  std::string out = decoded;
  g_free(decoded);
  return out;
}

std::optional<std::string> SchemeRequest::header(const char* name) const {
  SoupMessageHeaders* fields =
      request_ ? webkit_uri_scheme_request_get_http_headers(request_) : nullptr;
  const char* value = fields ? soup_message_headers_get_one(fields, name) : nullptr;
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> SchemeRequest::body(size_t limit) const {
  std::string out;
  GInputStream* stream = request_ ? webkit_uri_scheme_request_get_http_body(request_) : nullptr;
  if (!stream) return out;
  std::array<char, 65536> buffer;
  bool within = true;
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr);
    if (n <= 0) break;
    // The subtraction cannot wrap, since out never grows past limit. With a limit of 100000, a
    // first read of 65536 leaves 34464, so a second read of 40000 stops the loop and the result is
    // none; exactly 34464 would still fit.
    if (static_cast<size_t>(n) > limit - out.size()) {
      within = false;
      break;
    }
    out.append(buffer.data(), static_cast<size_t>(n));
  }
  g_object_unref(stream);
  if (!within) return std::nullopt;
  return out;
}

}  // namespace tavo::gtk
