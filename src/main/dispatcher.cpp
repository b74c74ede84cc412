/*
 * Turns a call's body into arguments, finds the command by name and sends back its result or
 * error. CallArgs::parse never refuses a body itself: it records what was wrong, and the Args
 * readers turn that into a refusal once a handler asks for a key. A command that takes no
 * arguments therefore runs whatever the body held. dispatch_command wraps the reply first, then
 * runs the handler at once or on the task pool, and both ways end in run_and_answer.
 */
#include "main/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "main/format.hpp"

namespace tavo {

CallArgs CallArgs::parse(std::string_view body) {
  CallArgs out;
  // A blank body counts as an empty object, so a required key is then reported as missing.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return out;
  if (!json_read::json_depth_within(body)) {
    out.too_deep = true;
    out.object = Json();
    return out;
  }
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    out.bytes_payload = true;
    out.object = Json();
  } else {
    out.object = std::move(parsed);
  }
  return out;
}

Error Args::refusal(std::string_view key, const std::string& complaint) const {
  return fail(fill("invalid args `{}` for command `{}`: {}", {key, command_, complaint}));
}

// The two flags are tested first because the object is null in both cases and would otherwise be
// reported as a missing key. The returned pointer refers into args_, so it is valid only while
// this Args lives.
Result<const Json*> Args::required(std::string_view key) const {
  if (args_.too_deep)
    return refusal(key, fill("the arguments nest deeper than {} levels", {std::to_string(json_read::kMaxJsonDepth)}));
  if (args_.bytes_payload)
    return refusal(key, fill("command {} expected a value for key {} but the IPC call used a bytes "
                             "payload",
                             {command_, key}));
  if (!args_.object.is_object()) return refusal(key, fill("command {} missing required key {}", {command_, key}));
  auto it = args_.object.find(std::string(key));
  if (it == args_.object.end())
    return refusal(key, fill("command {} missing required key {}", {command_, key}));
  return &*it;
}

Result<std::string> Args::text(std::string_view key) const {
  return record<std::string>(key, json_read::text);
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  if (args_.bytes_payload || args_.too_deep || !args_.object.is_object()) {
    // Absent counts as none, but a bytes payload or a non-object cannot be read at all.
    auto value = required(key);
    // On this branch required can only fail; it is called for its refusal text.
    if (!value) return std::move(value).take_error();
  }
  auto it = args_.object.find(std::string(key));
  if (it == args_.object.end()) return std::optional<std::string>{};
  auto r = json_read::optional_text(*it);
  if (!r) return refusal(key, r.error());
  return r;
}

Result<bool> Args::boolean(std::string_view key) const {
  return record<bool>(key, json_read::boolean);
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
  return record<std::vector<std::string>>(key, json_read::texts);
}

void CommandTable::add(Command command) {
  // The name is copied out first because the command itself is moved in the next line.
  std::string name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

std::string command_not_found(std::string_view name) {
  return fill("command {} not found", {name});
}

namespace {

// Guards the one-answer rule: a second send is dropped.
shell::Reply answer_once(shell::Reply reply) {
  // The flag is shared, so copies of the wrapped reply count as one: whichever sends first gets
  // through.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  return shell::Reply{[sent, send = std::move(reply.send)](bool ok, std::string body) {
    if (!sent->exchange(true)) send(ok, std::move(body));
  }};
}

// Turning the result into text happens inside the try as well, so a throw there is still answered.
// If send itself throws, the flag is already set and the answer from the catch block is dropped.
void run_and_answer(App& app, const Command& command, CallArgs args, const shell::Reply& reply) {
  try {
    Args reader(command.name, std::move(args));
    Result<Json> result = command.handler(app, reader);
    if (result)
      reply.send(true, compact(*result));
    else
      reply.send(false, result.error());
  } catch (const std::exception& e) {
    // A fault in a command must still answer its caller, and never cross the shell.
    reply.send(false, fill("command {} failed: {}", {command.name, e.what()}));
  } catch (...) {
    reply.send(false, fill("command {} failed", {command.name}));
  }
}

}  // namespace

bool dispatch_command(App& app, const CommandTable& table, const std::string& name, CallArgs args,
                      shell::Reply reply) {
  const Command* command = table.find(name);
  if (!command) return false;
  shell::Reply once = answer_once(std::move(reply));
  if (command->runs == Runs::task) {
    // The task holds app by reference and a pointer to the table's row, so both must outlive it.
    // The arguments and the reply are its own.
    app.run_task([&app, command, args = std::move(args), once]() mutable {
      run_and_answer(app, *command, std::move(args), once);
    });
    return true;
  }
  // Both ui and ui_thread rows run here on the calling thread, so the reply is sent before this
  // returns.
  run_and_answer(app, *command, std::move(args), once);
  return true;
}

}  // namespace tavo
