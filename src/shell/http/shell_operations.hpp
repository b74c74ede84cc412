#pragma once
// The shell's own operations that the page asks for by name (POST /shell/<operation>): window,
// message box, events and application information, checked against the window's permissions.
#include <string>
#include <string_view>

#include "main/json.hpp"
#include "shell/http/event_hub.hpp"
#include "shell/http/recorded_window.hpp"
#include "shell/http/scripted_dialogs.hpp"

namespace tavo::shell::http {

struct OperationTargets {
  RecordedWindow& window;
  ScriptedDialogs& dialogs;
  EventHub& events;
};

struct OperationAnswer {
  int status = 200;  // 200 with JSON; 400, 403 or 404 with a text
  std::string body;
};

enum class Admission { run, unknown, refused };

// Whether the page's window may run the operation; `unknown` for names this shell does not know.
Admission admit_operation(std::string_view operation);

// Window operations run on the UI thread; the others where they are asked (the message box
// blocks its caller, which must not be the UI thread).
bool runs_on_ui_thread(std::string_view operation);

// Runs an admitted operation with the page's arguments.
OperationAnswer run_operation(std::string_view operation, const Json& args,
                              OperationTargets& targets);

// The texts of the answers that refuse an operation.
std::string operation_not_found(std::string_view operation);

}  // namespace tavo::shell::http
