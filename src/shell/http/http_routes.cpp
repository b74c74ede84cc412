// The test shell's HTTP surface: the page's files, the bridge, commands, shell operations,
// events and the test endpoints.
#include <httplib.h>

#include <memory>

#include "main/dispatcher.hpp"
#include "main/json_read.hpp"
#include "shell/http/bridge_script.hpp"
#include "shell/http/http_shell.hpp"
#include "shell/http/pending_reply.hpp"
#include "shell/http/request_guard.hpp"
#include "shell/http/shell_operations.hpp"
#include "shell/manifest.hpp"

namespace tavo::shell::http {

namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kClosed = "The launcher window is closed.";
constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
// A silent stream is probed this often, so that a page that went away frees its stream.
constexpr std::chrono::seconds kKeepAliveEvery{10};

void answer(Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, status == 200 ? kJson : kText);
}

void answer(Response& response, const std::optional<HttpAnswer>& result) {
  if (!result)
    answer(response, 503, kClosed);
  else
    answer(response, result->status, result->body);
}

// The body up to kMaxBody, however it is sent: a chunked body is not held to the length
// limit by the server itself. False when it is larger (or the client went away).
bool read_body(const httplib::ContentReader& read, std::string& body) {
  return read([&body](const char* data, size_t size) {
    if (size > kMaxBody - body.size()) return false;
    body.append(data, size);
    return true;
  });
}

// A POST route whose body is read within the limit before the handler sees it.
template <class Handle>
httplib::Server::HandlerWithContentReader with_body(Handle handle) {
  return [handle](const Request& q, Response& r, const httplib::ContentReader& read) {
    std::string body;
    if (!read_body(read, body)) {
      r.set_header("Connection", "close");
      return answer(r, 413, "The request body is larger than 16 MiB.");
    }
    handle(q, std::move(body), r);
  };
}

// A body the shell reads itself: none when it is empty, discarded when it is not JSON or nests
// deeper than JSON from outside may (it would be written out again for every event stream).
Json parse_body(const std::string& body) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  return json_read::parse_limited(body);
}

}  // namespace

bool HttpShell::allowed(const Request& request, Response& response) const {
  std::string given = request.get_header_value("X-Launcher-Token");
  // EventSource cannot send headers: the token may also come in the address.
  if (given.empty()) given = request.get_param_value("token");
  if (token_matches(given, token_)) return true;
  answer(response, 403, "This request does not carry the launcher's token.");
  return false;
}

void HttpShell::install_routes() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler([this](const Request& request, Response& response) {
    if (loopback_host(request.get_header_value("Host"), port_))
      return httplib::Server::HandlerResponse::Unhandled;
    answer(response, 403,
           "This shell answers only requests addressed to this machine's loopback address.");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post(R"(/ipc/(.+))", with_body([this](const Request& q, std::string body, Response& r) {
    if (allowed(q, r)) call_command(q, std::move(body), r);
  }));
  server.Post(R"(/shell/(.+))", with_body([this](const Request& q, std::string body, Response& r) {
    if (allowed(q, r)) call_operation(q, body, r);
  }));
  server.Get("/events", [this](const Request& q, Response& r) {
    if (allowed(q, r)) serve_events(q, r);
  });

  server.Post("/test/dialogs", with_body([this](const Request& q, std::string body, Response& r) {
    if (allowed(q, r)) add_dialog_answers(body, r);
  }));
  server.Get("/test/dialogs", [this](const Request& q, Response& r) {
    if (allowed(q, r)) answer(r, 200, compact(dialogs_.requests()));
  });
  server.Get("/test/window-ops", [this](const Request& q, Response& r) {
    if (allowed(q, r)) answer(r, 200, compact(Json(window_.operations())));
  });

  server.Get(".*", [this](const Request& q, Response& r) { serve_file(q, r); });
}

void HttpShell::serve_file(const Request& request, Response& response) const {
  std::string_view body;
  std::string mime;
  if (request.path == kBridgePath) {
    body = bridge_script();
    mime = "text/javascript";
  } else if (const ServedFile* file = files_.find(request.path)) {
    body = file->body;
    mime = file->mime;
  } else {
    answer(response, 404, "not found");
    return;
  }
  response.set_header("Content-Security-Policy", policy_);
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("Cache-Control", "no-store");
  response.set_content(body.data(), body.size(), mime);
}

void HttpShell::call_command(const Request& request, std::string body, Response& response) {
  const std::string name = request.matches[1].str();
  auto pending = std::make_shared<PendingReply>();
  const bool posted = ui_.post([this, pending, name, body = std::move(body)] {
    try {
      Reply reply{[pending](bool ok, std::string text) {
        pending->finish(ok ? 200 : 400, std::move(text));
      }};
      if (!hooks_.dispatch(name, body, std::move(reply)))
        pending->finish(404, command_not_found(name));
    } catch (const std::exception& e) {
      pending->finish(500, std::string("the shell could not hand the command on: ") + e.what());
    }
  });
  if (!posted) return answer(response, 503, kClosed);
  answer(response, pending->wait(closing_));
}

void HttpShell::call_operation(const Request& request, const std::string& body, Response& response) {
  const std::string operation = request.matches[1].str();
  switch (admit_operation(operation)) {
    case Admission::unknown:
      return answer(response, 404, operation_not_found(operation));
    case Admission::refused:
      return answer(response, 403,
                    manifest::permission_error(manifest::kMainWindow.label, operation));
    case Admission::run:
      break;
  }
  Json args = parse_body(body);
  if (args.is_discarded()) args = nullptr;  // run_operation refuses what is not an object
  OperationTargets targets{window_, dialogs_, events_};
  if (!runs_on_ui_thread(operation)) {
    OperationAnswer done = run_operation(operation, args, targets);
    return answer(response, done.status, done.body);
  }
  auto pending = std::make_shared<PendingReply>();
  const bool posted = ui_.post([pending, operation, args = std::move(args), targets]() mutable {
    OperationAnswer done = run_operation(operation, args, targets);
    pending->finish(done.status, std::move(done.body));
  });
  if (!posted) return answer(response, 503, kClosed);
  answer(response, pending->wait(closing_));
}

void HttpShell::serve_events(const Request&, Response& response) {
  // Each stream holds a connection thread while it is open; a page needs one.
  if (open_streams_.fetch_add(1) >= kMaxEventStreams) {
    open_streams_.fetch_sub(1);
    return answer(response, 503, "Too many event streams are open.");
  }
  auto stream = events_.open();
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, stream](size_t, httplib::DataSink& sink) {
        std::string message;
        switch (events_.next(*stream, message, kKeepAliveEvery)) {
          case EventHub::Next::message:
            return sink.write(message.data(), message.size());
          case EventHub::Next::idle:
            return sink.write(kKeepAlive.data(), kKeepAlive.size());
          case EventHub::Next::closed:
            break;
        }
        sink.done();
        return true;
      },
      [this, stream](bool) {
        events_.close(stream);
        open_streams_.fetch_sub(1);
      });
}

void HttpShell::add_dialog_answers(const std::string& text, Response& response) {
  const Json body = parse_body(text);
  if (!body.is_object() || !body.contains("answers"))
    return answer(response, 400, "The body must be a JSON object with an array `answers`.");
  Status added = dialogs_.add_answers(body["answers"]);
  if (!added) return answer(response, 400, added.error());
  answer(response, 200, "null");
}

}  // namespace tavo::shell::http
