#pragma once
// The test shell's native dialogs: each is answered at once by the next scripted answer, which a
// test queued beforehand; with none queued a picker is cancelled and a message box answers
// Cancel. Every request is recorded for the tests to read. Safe from any thread.
#include <deque>
#include <mutex>

#include "main/json.hpp"
#include "main/result.hpp"
#include "shell/shell.hpp"

namespace tavo::shell::http {

class ScriptedDialogs final : public Dialogs {
 public:
  // `answers`: an array whose items are a text (the path a picker returns), null (a cancelled
  // picker) or a boolean (OK or Cancel of a message box). Nothing is queued when an item is
  // anything else.
  Status add_answers(const Json& answers);
  // The requests answered so far, oldest first.
  Json requests() const;

  std::optional<std::filesystem::path> pick(const PickRequest& request) override;
  bool message(const MessageRequest& request) override;

 private:
  // The next answer, or null when none is queued.
  Json take_answer();

  mutable std::mutex mutex_;
  std::deque<Json> answers_;
  Json requests_ = Json::array();
};

}  // namespace tavo::shell::http
