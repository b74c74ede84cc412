/*
 * Answers dialogs from a queue filled in advance and logs each request. The queue and the log
 * share one mutex, held from logging a request to taking its answer, so both keep the same order
 * when several threads ask.
 */
#include "shell/http/scripted_dialogs.hpp"

namespace tavo::shell::http {

Status ScriptedDialogs::add_answers(const Json& answers) {
  if (!answers.is_array()) return fail("answers must be an array");
  // The whole array is checked before anything is queued, so one bad entry leaves the queue as it
  // was.
  for (const auto& answer : answers)
    if (!answer.is_string() && !answer.is_null() && !answer.is_boolean())
      return fail("each answer must be a path, null or a boolean, not " + compact(answer));
  std::lock_guard lock(mutex_);
  for (const auto& answer : answers) answers_.push_back(answer);
  return {};
}

Json ScriptedDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Callers hold mutex_. An empty queue gives null, which pick() turns into no path and message()
// into false.
Json ScriptedDialogs::take_answer() {
  if (answers_.empty()) return nullptr;
  Json answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> ScriptedDialogs::pick(const PickRequest& request) {
  Json filters = Json::array();
  for (const auto& filter : request.filters)
    filters.push_back(Json{{"name", filter.name}, {"extensions", filter.extensions}});
  std::lock_guard lock(mutex_);
  requests_.push_back(Json{{"kind", request.folder ? "folder" : "file"},
                           {"title", request.title},
                           {"start", request.start ? Json(request.start->string()) : Json()},
                           {"filters", std::move(filters)}});
  // The answer is used up even when its type does not fit: a queued true taken here yields no path
  // and is gone for the next message().
  Json answer = take_answer();
  if (!answer.is_string()) return std::nullopt;
  return std::filesystem::path(answer.get<std::string>());
}

bool ScriptedDialogs::message(const MessageRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(Json{{"kind", request.kind == MessageKind::ok_cancel ? "ok_cancel" : "ok"},
                           {"title", request.title},
                           {"text", request.text}});
  Json answer = take_answer();
  // The type is tested first because get<bool>() throws on null or a string.
  return answer.is_boolean() && answer.get<bool>();
}

}  // namespace tavo::shell::http
