/*
 * Maps the operation names a page may ask for to small functions and runs them against the window,
 * the dialogs and the event hub. admit_operation decides whether a name may run, runs_on_ui_thread
 * tells the caller which thread to use, and run_operation looks the name up and turns the
 * function's Result into a status with a body. run_operation does not check permissions itself, so
 * a caller has to consult admit_operation first. No state is kept here; whatever changes lives in
 * the OperationTargets passed in.
 */
#include "shell/http/shell_operations.hpp"

#include <array>
#include <optional>

#include "main/format.hpp"
#include "main/json_read.hpp"
#include "shell/manifest.hpp"

namespace tavo::shell::http {

namespace {

using Run = Result<Json> (*)(const Json& args, OperationTargets& targets);

struct Operation {
  std::string_view name;
  Run run;
};

Error bad_args(std::string_view operation, std::string_view complaint) {
  return fail(fill("invalid args for {}: {}", {operation, complaint}));
}

// A text member; `fallback` when absent, none when present with another type.
std::optional<std::string> text_member(const Json& args, const char* key,
                                       std::optional<std::string> fallback) {
  // With the fallback "ok", {} gives "ok", {"kind":"ok_cancel"} gives "ok_cancel", and {"kind":5}
  // or an explicit null gives none, which the callers turn into an error.
  auto it = args.find(key);
  if (it == args.end()) return fallback;
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<Json> message_box(const Json& args, OperationTargets& targets) {
  auto title = text_member(args, "title", std::string());
  // With none as the fallback, an absent `text` looks the same as one of the wrong type, which
  // makes it the one required member; `title` and `kind` may be left out.
  auto text = text_member(args, "text", std::nullopt);
  auto kind = text_member(args, "kind", std::string("ok"));
  if (!title) return bad_args("dialog.message", "`title` must be a text");
  if (!text) return bad_args("dialog.message", "`text` must be a text");
  if (!kind || (*kind != "ok" && *kind != "ok_cancel"))
    return bad_args("dialog.message", "`kind` must be \"ok\" or \"ok_cancel\"");
  MessageRequest request{*title, *text,
                         *kind == "ok_cancel" ? MessageKind::ok_cancel : MessageKind::ok};
  return Json(targets.dialogs.message(request));
}

// Shared by event.listen and event.unlisten, which differ in `listen`; `operation` is there to
// name the caller in the error texts.
Result<Json> change_subscription(std::string_view operation, const Json& args,
                                 OperationTargets& targets, bool listen) {
  auto stream = args.find("stream");
  auto event = args.find("event");
  // A parsed 7 passes, while -1, 7.0 and "7" do not, so the get<uint64_t> below never converts a
  // negative or fractional number.
  if (stream == args.end() || !stream->is_number_unsigned())
    return bad_args(operation, "`stream` must be the id of an event stream");
  if (event == args.end() || !event->is_string())
    return bad_args(operation, "`event` must be a text");
  std::optional<uint64_t> marker;
  // Only listening reads the marker: event.unlisten ignores the member, even one of the wrong
  // type, and hands on an empty optional.
  if (auto m = args.find("marker"); listen && m != args.end()) {
    auto value = json_read::u64(*m);
    if (!value) return bad_args(operation, "`marker` must be a whole number");
    marker = *value;
  }
  const auto id = stream->get<uint64_t>();
  const auto name = event->get<std::string>();
  // A false return is answered as a stream that is not open. Like any error of an operation
  // function it becomes status 400 in run_operation; 404 is kept for unknown operation names.
  if (!targets.events.set_subscribed(id, name, listen, marker))
    return fail(fill("no event stream {} is open", {std::to_string(id)}));
  return Json();
}

Result<Json> emit_event(const Json& args, OperationTargets& targets) {
  auto event = args.find("event");
  if (event == args.end() || !event->is_string())
    return bad_args("event.emit", "`event` must be a text");
  auto payload = args.find("payload");
  // A missing payload is sent as JSON null, so {"event":"x"} and {"event":"x","payload":null} emit
  // the same.
  targets.events.emit(event->get<std::string>(), payload == args.end() ? Json() : *payload);
  return Json();
}

// Takes the window action as a member pointer, so that the actions without a result share one body
// and all answer JSON null.
Result<Json> null_after(void (RecordedWindow::*operation)(), OperationTargets& targets) {
  (targets.window.*operation)();
  return Json();
}

// The lambdas capture nothing, so they convert to the plain function pointer Run. A new operation
// needs a row here, a larger array size and a grant in the manifest; without the grant
// admit_operation refuses it.
constexpr std::array<Operation, 15> kOperations = {{
    {"app.version",
     [](const Json&, OperationTargets&) -> Result<Json> {
       return Json(std::string(manifest::kVersion));
     }},
    {"app.name",
     [](const Json&, OperationTargets&) -> Result<Json> {
       return Json(std::string(manifest::kProductName));
     }},
    {"event.listen",
     [](const Json& a, OperationTargets& t) {
       return change_subscription("event.listen", a, t, true);
     }},
    {"event.unlisten",
     [](const Json& a, OperationTargets& t) {
       return change_subscription("event.unlisten", a, t, false);
     }},
    {"event.emit", emit_event},
    {"window.is_maximized",
     [](const Json&, OperationTargets& t) -> Result<Json> {
       return Json(t.window.is_maximized());
     }},
    {"window.is_minimized",
     [](const Json&, OperationTargets& t) -> Result<Json> {
       return Json(t.window.is_minimized());
     }},
    {"window.inner_size",
     [](const Json&, OperationTargets& t) -> Result<Json> { return t.window.inner_size(); }},
    {"window.outer_position",
     [](const Json&, OperationTargets& t) -> Result<Json> { return t.window.outer_position(); }},
    {"window.title",
     [](const Json&, OperationTargets&) -> Result<Json> {
       // Answered from the manifest's constant; the window is not asked.
       return Json(std::string(manifest::kMainWindow.title));
     }},
    {"window.toggle_maximize",
     [](const Json&, OperationTargets& t) {
       return null_after(&RecordedWindow::toggle_maximize, t);
     }},
    {"window.close",
     [](const Json&, OperationTargets& t) { return null_after(&RecordedWindow::close, t); }},
    {"window.minimize",
     [](const Json&, OperationTargets& t) { return null_after(&RecordedWindow::minimize, t); }},
    {"window.start_dragging",
     [](const Json&, OperationTargets& t) {
       return null_after(&RecordedWindow::start_dragging, t);
     }},
    {"dialog.message", message_box},
}};

// Known to the shell but never granted to the page.
constexpr std::array<std::string_view, 8> kWithheld = {
    "window.set_size", "window.set_position", "window.set_title", "window.hide",
    "window.show",     "window.set_min_size", "dialog.open",      "dialog.save",
};

// Null for withheld names as well as unknown ones. The pointer leads into the constant table and
// stays valid for the whole run.
const Operation* find_operation(std::string_view name) {
  for (const auto& operation : kOperations)
    if (operation.name == name) return &operation;
  return nullptr;
}

bool withheld(std::string_view name) {
  for (auto w : kWithheld)
    if (w == name) return true;
  return false;
}

}  // namespace

std::string operation_not_found(std::string_view operation) {
  return fill("shell operation {} not found", {operation});
}

// window.close has a row and a grant, so it runs; dialog.open is withheld, so it is refused; a
// made-up window.fly is in neither table, so it is unknown. The second test also refuses an
// operation that has a row but no grant.
Admission admit_operation(std::string_view operation) {
  if (!find_operation(operation) && !withheld(operation)) return Admission::unknown;
  if (!find_operation(operation) ||
      !manifest::operation_permitted(manifest::kMainWindow.label, operation))
    return Admission::refused;
  return Admission::run;
}

// substr cuts at the end of the name, so a short or empty name simply gives false. The test looks
// at the prefix alone and says nothing about whether the operation exists.
bool runs_on_ui_thread(std::string_view operation) {
  return operation.substr(0, 7) == "window.";
}

OperationAnswer run_operation(std::string_view operation, const Json& args,
                              OperationTargets& targets) {
  const Operation* found = find_operation(operation);
  // A withheld name has no row, so it would be answered with 404 here; telling it apart as refused
  // is left to admit_operation.
  if (!found) return {404, operation_not_found(operation)};
  if (!args.is_object())
    return {400, bad_args(operation, "the arguments must be a JSON object").text};
  Result<Json> result = found->run(args, targets);
  if (!result) return {400, result.error()};
  return {200, compact(*result)};
}

}  // namespace tavo::shell::http
