#pragma once
// The command surface: a table of named commands, their argument readers and the dispatcher
// that runs each call where its row says and answers it exactly once.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/app.hpp"
#include "main/json.hpp"
#include "main/json_read.hpp"
#include "main/result.hpp"
#include "shell/shell.hpp"

namespace tavo {

// The arguments of one call as the shell received them.
struct CallArgs {
  Json object = Json::object();
  bool bytes_payload = false;  // the call carried raw bytes instead of a JSON object
  bool too_deep = false;       // the body nests deeper than JSON from outside may

  static CallArgs parse(std::string_view body);
};

// Reads one call's arguments by key; every failure is the refusal text of the dispatcher.
class Args {
 public:
  Args(std::string command, CallArgs args) : command_(std::move(command)), args_(std::move(args)) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;

  // A record or list of records, read by `read` from the value under `key`.
  template <class T, class Read>
  Result<T> record(std::string_view key, Read&& read) const {
    auto value = required(key);
    if (!value) return std::move(value).take_error();
    Result<T> r = read(**value);
    if (!r) return refusal(key, r.error());
    return r;
  }

  const std::string& command() const { return command_; }

 private:
  Result<const Json*> required(std::string_view key) const;
  Error refusal(std::string_view key, const std::string& complaint) const;

  std::string command_;
  CallArgs args_;
};

enum class Runs {
  ui,         // runs to its end on the UI thread
  ui_thread,  // checks on the UI thread, starts its own worker thread, answers at once
  task,       // runs on the async runtime and answers when it ends
};

using Handler = std::function<Result<Json>(App& app, const Args& args)>;

struct Command {
  std::string name;
  Runs runs = Runs::ui;
  Handler handler;
};

class CommandTable {
 public:
  void add(Command command);
  // Whole-name, byte-for-byte match.
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The answer of a command that returns nothing: null, or the status's error.
inline Result<Json> null_answer(Status status) {
  if (!status) return std::move(status).take_error();
  return Json(nullptr);
}

// Every command of the launcher.
CommandTable build_command_table();

// Handles one call. False when the name is not a command: nothing was read or run, and the
// shell answers with its own not-found text. True when the reply has been or will be sent,
// exactly once.
bool dispatch_command(App& app, const CommandTable& table, const std::string& name, CallArgs args,
                      shell::Reply reply);

// The text a shell answers for an unknown command.
std::string command_not_found(std::string_view name);

}  // namespace tavo
