/*
 * Sends named calls with JSON bodies through dispatch_command and checks the reply to each. The
 * tests register small handlers in a CommandTable, marked Runs::ui or Runs::task, and Harness
 * turns the reply callback into a future that the test can wait on. A handler reads typed
 * arguments from Args and returns a failed read as its own result, which is how the refusal texts
 * reach the reply. Whole texts are compared, so a change of wording fails here.
 */
#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tavo {
namespace {

// On success body is the result written as JSON, so a string arrives with its quotes; on failure
// it is the plain error text.
struct Answer {
  bool ok = false;
  std::string body;
};

// Dispatches one call and waits for its one answer.
struct Harness {
  App app;
  CommandTable table;
  int answers = 0;

  // Gives nullopt when no command has that name, which is different from a command that answered
  // with an error.
  std::optional<Answer> call(const std::string& name, std::string_view body) {
    // A promise can be moved but not copied, so the callback holds it through a shared pointer.
    // That also keeps it alive for a task that answers from another thread.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bool handled = dispatch_command(app, table, name, CallArgs::parse(body), shell::Reply{[this, promise](bool ok, std::string text) {
      // Counted before the promise is set, so that a test that has its answer from future.get()
      // also sees the new count. A second reply to the same call would make set_value throw.
      ++answers;
      promise->set_value({ok, std::move(text)});
    }});
    // Return before waiting: with no handler nobody sets the promise, and future.get() would block
    // forever.
    if (!handled) return std::nullopt;
    return future.get();
  }
};

TEST(Dispatcher, MatchesWholeNamesByteForByte) {
  Harness h;
  h.table.add({"get_config", Runs::ui, [](App&, const Args&) -> Result<Json> { return Json{{"a", 1}}; }});
  // Near misses in case, padding and length, as well as the empty name, must not reach the
  // handler.
  for (const char* name : {"Get_config", "get_config ", " get_config", "get_conf", "get_config\n", ""})
    EXPECT_FALSE(h.call(name, "{}").has_value()) << name;
  auto answer = h.call("get_config", "{}");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->body, R"({"a":1})");
}

TEST(Dispatcher, ArgumentRefusalTexts) {
  Harness h;
  h.table.add({"save_dump", Runs::ui, [](App&, const Args& a) -> Result<Json> {
                 auto p = a.text("path");
                 if (!p) return std::move(p).take_error();
                 return Json(*p);
               }});
  h.table.add({"start_dlss_download", Runs::ui, [](App&, const Args& a) -> Result<Json> {
                 auto c = a.boolean("confirmed");
                 if (!c) return std::move(c).take_error();
                 return Json(*c);
               }});
  h.table.add({"pick_folder", Runs::ui, [](App&, const Args& a) -> Result<Json> {
                 auto t = a.text("title");
                 if (!t) return std::move(t).take_error();
                 // Two layers: the outer result fails when the argument has the wrong type, and
                 // the inner optional is empty when the argument is absent or null. Hence *s tests
                 // for presence and **s is the text.
                 auto s = a.optional_text("start");
                 if (!s) return std::move(s).take_error();
                 return *s ? Json(**s) : Json(nullptr);
               }});
  h.table.add({"clean_run", Runs::ui, [](App&, const Args& a) -> Result<Json> {
                 auto ids = a.texts("ids");
                 if (!ids) return std::move(ids).take_error();
                 return Json(ids->size());
               }});

  struct Case {
    const char* name;
    const char* body;
    bool ok;
    const char* text;
  };
  // A missing key, a null and a wrong type each have their own text. A body of valid JSON that is
  // not an object, such as [1], counts as having no keys, while a body that is not JSON gets the
  // text about a bytes payload. Keys that the handler does not read, like state, are ignored.
  const Case cases[] = {
      {"save_dump", "{}", false,
       "invalid args `path` for command `save_dump`: command save_dump missing required key path"},
      {"save_dump", "[1]", false,
       "invalid args `path` for command `save_dump`: command save_dump missing required key path"},
      {"save_dump", "not json", false,
       "invalid args `path` for command `save_dump`: command save_dump expected a value for key path "
       "but the IPC call used a bytes payload"},
      {"save_dump", R"({"path":null})", false,
       "invalid args `path` for command `save_dump`: invalid type: null, expected a string"},
      {"save_dump", R"({"path":"D:/x","state":1})", true, R"("D:/x")"},
      {"start_dlss_download", R"({"confirmed":"true"})", false,
       "invalid args `confirmed` for command `start_dlss_download`: invalid type: string \"true\", "
       "expected a boolean"},
      {"start_dlss_download", R"({"confirmed":true})", true, "true"},
      {"pick_folder", R"({"title":""})", true, "null"},
      {"pick_folder", R"({"title":"t","start":null})", true, "null"},
      {"pick_folder", R"({"title":"t","start":"a"})", true, R"("a")"},
      {"pick_folder", R"({"title":"t","start":5})", false,
       "invalid args `start` for command `pick_folder`: invalid type: integer `5`, expected a string"},
      {"clean_run", R"({"ids":["a","b"]})", true, "2"},
      {"clean_run", R"({"ids":["a",1]})", false,
       "invalid args `ids` for command `clean_run`: invalid type: integer `1`, expected a string"},
      {"clean_run", R"({"ids":"a"})", false,
       "invalid args `ids` for command `clean_run`: invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.name, c.body);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->ok, c.ok) << c.name << " " << c.body;
    EXPECT_EQ(answer->body, c.text) << c.name << " " << c.body;
  }
}

// A body nested deeper than JSON from outside may be is refused before it is parsed: copying or
// writing out a value that deep would overflow the stack. Brackets inside strings do not count.
TEST(Dispatcher, ArgumentsNestedTooDeepAreRefusedBeforeParsing) {
  Harness h;
  h.table.add({"save_dump", Runs::ui, [](App&, const Args& a) -> Result<Json> {
                 auto p = a.text("path");
                 if (!p) return std::move(p).take_error();
                 return Json(*p);
               }});
  // The object itself is the first level, so depth - 1 arrays go inside it: a depth of 256 takes
  // 255 brackets. The depth must be at least 1, since size_t would wrap around below zero.
  const auto nested = [](size_t depth) {
    return R"({"path":"x","deep":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  struct Case {
    std::string body;
    bool ok;
  };
  // The 100000 open brackets are not valid JSON either, yet the answer names the depth, which
  // shows that the depth is checked first. In the last row the escaped quote must not be taken for
  // the end of the string.
  const Case cases[] = {
      {nested(json_read::kMaxJsonDepth), true},
      {nested(json_read::kMaxJsonDepth + 1), false},
      {std::string(100000, '['), false},
      {R"({"path":")" + std::string(5000, '[') + R"(\"{"})", true},
  };
  for (const auto& c : cases) {
    auto answer = h.call("save_dump", c.body);
    ASSERT_TRUE(answer);
    // The cut keeps a failure message readable, as one body is 100000 characters long.
    EXPECT_EQ(answer->ok, c.ok) << c.body.substr(0, 40);
    if (!c.ok) {
      EXPECT_EQ(answer->body,
                "invalid args `path` for command `save_dump`: the arguments nest deeper than 256 levels");
    }
  }
}

TEST(Dispatcher, TaskCommandsAnswerFromTheRuntimeExactlyOnce) {
  Harness h;
  // Written by the task and read here only after call() has its answer, so the two threads do not
  // touch it at the same time.
  std::thread::id ran_on;
  h.table.add({"slow", Runs::task, [&](App&, const Args&) -> Result<Json> {
                 ran_on = std::this_thread::get_id();
                 return Json("done");
               }});
  h.table.add({"broken", Runs::task, [](App&, const Args&) -> Result<Json> {
                 // The exception has to be caught on the task's side and turned into an error
                 // reply; otherwise call() would never get its answer.
                 throw std::runtime_error("boom");
               }});
  auto answer = h.call("slow", "");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"("done")");
  EXPECT_TRUE(ran_on != std::this_thread::get_id());
  auto broken = h.call("broken", "{}");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->ok);
  EXPECT_EQ(broken->body, "command broken failed: boom");
  EXPECT_EQ(h.answers, 2);
}

// An error returned by a handler is passed on without a prefix, unlike a thrown exception, which
// gets the command's name in front.
TEST(Dispatcher, FailedCommandAnswersItsTextUnchanged) {
  Harness h;
  h.table.add({"play", Runs::ui, [](App&, const Args&) -> Result<Json> {
                 return fail("Choose your game files first.");
               }});
  auto answer = h.call("play", "{}");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->body, "Choose your game files first.");
}

}  // namespace
}  // namespace tavo
