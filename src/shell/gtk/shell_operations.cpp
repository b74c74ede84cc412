/*
 * Runs an operation the page names: run finds it in a fixed table, checks the window's
 * permissions, parses the body into arguments and calls the handler with a callback. Handlers
 * report a value or an error through that callback, which run turns into an outcome and a text.
 * Apart from the message box, which may answer later, the handlers call it before they return.
 */
#include "shell/gtk/shell_operations.hpp"

#include <array>
#include <optional>

#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "main/json_read.hpp"
#include "shell/gtk/native_dialogs.hpp"
#include "shell/manifest.hpp"

namespace tavo::gtk {

namespace {

using Done = std::function<void(Result<Json>)>;
using Handler = void (*)(ShellOperations& shell, const Args& args, const Done& done);

// Handlers are plain function pointers, so the table's lambdas must capture nothing; what they
// need comes in as parameters.
struct Operation {
  std::string_view name;
  Handler handler;  // null for what this window is never granted
};

Result<Json> null_result() {
  return Json(nullptr);
}

// Checks every argument before a box is opened. Each early return passes through done, so a bad
// argument still gets its one answer.
void show_message(ShellOperations& shell, const Args& args, const Done& done) {
  auto title = args.optional_text("title");
  if (!title) return done(std::move(title).take_error());
  auto text = args.text("text");
  if (!text) return done(std::move(text).take_error());
  auto kind = args.optional_text("kind");
  if (!kind) return done(std::move(kind).take_error());
  shell::MessageRequest request;
  // A missing title falls back to the window's own, and a missing kind below means "ok"; a kind
  // that is present must be one of the two names.
  request.title = title->value_or(shell.window().title());
  request.text = std::move(*text);
  const std::string kind_name = kind->value_or("ok");
  if (kind_name == "ok_cancel")
    request.kind = shell::MessageKind::ok_cancel;
  else if (kind_name != "ok")
    return done(fail(
        fill("invalid args `kind` for command `{}`: expected \"ok\" or \"ok_cancel\", found \"{}\"",
             {args.command(), kind_name})));
  GtkWindow* parent = shell.window().gtk();
  // With no window to attach a box to, the page is told false at once instead of being left
  // waiting.
  if (!parent) return done(Json(false));
  // The callback keeps its own copy of done, because the box may close long after this function
  // has returned.
  show_message_box(parent, request, [done](bool ok) { done(Json(ok)); });
}

// The event name of event.listen, event.unlisten and event.emit.
template <class Use>
void with_event(const Args& args, const Done& done, Use use) {
  // The event name is required: without it, use is not called and the error is the answer.
  // Otherwise use runs before the answer, so the change is already made when the page hears back.
  // Since use is called before this returns, callers may capture their locals by reference.
  auto event = args.text("event");
  if (!event) return done(std::move(event).take_error());
  use(*event);
  done(null_result());
}

// An entry with a null handler is not the same as no entry: "window.hide" is listed and gets the
// permission error, while a name that is not listed gets the not-found text.
constexpr std::array kOperations = {
    Operation{"app.version", [](ShellOperations&, const Args&,
                                const Done& done) { done(Json(std::string(manifest::kVersion))); }},
    Operation{"app.name",
              [](ShellOperations&, const Args&, const Done& done) {
                done(Json(std::string(manifest::kProductName)));
              }},
    Operation{"event.listen",
              [](ShellOperations& shell, const Args& args, const Done& done) {
                // The page's marker for this listener, when it sent a whole number.
                std::optional<uint64_t> marker;
                // A marker that cannot be read is no error: it stays empty, and the listener is
                // registered without one.
                if (auto value = args.record<uint64_t>("marker", json_read::u64)) marker = *value;
                with_event(args, done, [&](const std::string& event) {
                  shell.events().listen(event, marker);
                });
              }},
    Operation{"event.unlisten",
              [](ShellOperations& shell, const Args& args, const Done& done) {
                with_event(args, done,
                           [&](const std::string& event) { shell.events().unlisten(event); });
              }},
    Operation{"event.emit",
              [](ShellOperations& shell, const Args& args, const Done& done) {
                // The payload is whatever JSON the page sent; absent is null.
                Json payload = nullptr;
                if (auto value =
                        args.record<Json>("payload", [](const Json& v) { return Result<Json>(v); }))
                  payload = std::move(*value);
                with_event(args, done,
                           [&](const std::string& event) { shell.events().emit(event, payload); });
              }},
    Operation{"window.is_maximized",
              [](ShellOperations& shell, const Args&, const Done& done) {
                done(Json(shell.window().is_maximized()));
              }},
    Operation{"window.is_minimized",
              [](ShellOperations& shell, const Args&, const Done& done) {
                done(Json(shell.window().is_minimized()));
              }},
    Operation{"window.inner_size", [](ShellOperations& shell, const Args&,
                                      const Done& done) { done(shell.window().inner_size()); }},
    Operation{"window.outer_position",
              [](ShellOperations& shell, const Args&, const Done& done) {
                done(shell.window().outer_position());
              }},
    Operation{"window.title", [](ShellOperations& shell, const Args&,
                                 const Done& done) { done(Json(shell.window().title())); }},
    Operation{"window.toggle_maximize",
              [](ShellOperations& shell, const Args&, const Done& done) {
                shell.window().toggle_maximize();
                done(null_result());
              }},
    Operation{"window.close",
              [](ShellOperations& shell, const Args&, const Done& done) {
                // Answer first: the web view goes with the window.
                done(null_result());
                shell.window().close();
              }},
    Operation{"window.minimize",
              [](ShellOperations& shell, const Args&, const Done& done) {
                shell.window().minimize();
                done(null_result());
              }},
    Operation{"window.start_dragging",
              [](ShellOperations& shell, const Args&, const Done& done) {
                shell.window().start_dragging();
                done(null_result());
              }},
    Operation{"dialog.message", show_message},
    Operation{"window.set_size", nullptr},
    Operation{"window.set_position", nullptr},
    Operation{"window.set_title", nullptr},
    Operation{"window.hide", nullptr},
    Operation{"window.show", nullptr},
    Operation{"window.set_min_size", nullptr},
    Operation{"dialog.open", nullptr},
    Operation{"dialog.save", nullptr},
};

}  // namespace

void ShellOperations::run(const std::string& operation, std::string_view body,
                          OperationAnswer answer) {
  const Operation* found = nullptr;
  // The loop does not stop at a match, so the last of two equal names would win; the names in the
  // table are distinct and should stay so.
  for (const auto& candidate : kOperations)
    if (candidate.name == operation) found = &candidate;
  if (!found) return answer(Outcome::unknown, command_not_found(operation));
  const auto label = manifest::kMainWindow.label;
  // The null test stands beside the permission test, so granting a handlerless operation in the
  // manifest still ends in a refusal and not in a call through null.
  if (!manifest::operation_permitted(label, operation) || !found->handler)
    return answer(Outcome::refused, manifest::permission_error(label, operation));
  // Parsed only after the permission check, so a refused operation gets the permission error
  // whatever its body holds. The arguments live until run returns; a handler that answers later
  // must take what it needs from them first.
  Args args(operation, CallArgs::parse(body));
  // The callback holds a copy of answer, which keeps it callable after run has returned.
  found->handler(*this, args, [answer](Result<Json> result) {
    if (result)
      answer(Outcome::ok, compact(*result));
    else
      answer(Outcome::failed, result.error());
  });
}

}  // namespace tavo::gtk
