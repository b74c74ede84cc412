#pragma once
// The launcher as the shells drive it: the real command table behind the dispatcher, the five
// managed states, a shell without a window, and settings in a temporary configuration folder
// (XDG_CONFIG_HOME), with a repository checkout beside them. POSIX only: the settings folder is
// chosen by the environment there.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "main/config.hpp"
#include "main/dispatcher.hpp"
#include "main/startup.hpp"
#include "shell/manifest.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
namespace tavo::testing {

struct Answer {
  bool ok = false;
  std::string body;
};

class CommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace("XDG_CONFIG_HOME", (dir_ / "roaming").string());
    make_checkout(repo_);
    register_managed_states(app_);
    app_.attach_shell(&shell());
    table_ = build_command_table();
    Config config;
    config.repo_dir = repo_.string();
    store(config);
  }
  void TearDown() override {
    app_.join_runtime();
    home_.reset();
  }

  // The shell the commands see; a test may put one of its own in front.
  virtual FakeShell& shell() { return shell_; }

  void store(const Config& config) { ASSERT_TRUE(store_config(config)); }
  // launcher.json as an earlier version or a hand edit may have left it.
  void write_settings_file(const std::string& text) { write_text(settings_file(), text); }
  std::filesystem::path settings_file() const {
    return dir_ / "roaming" / std::string(manifest::kIdentifier) / "launcher.json";
  }

  // Sends one call and waits for its one answer (a task command answers from the runtime).
  Answer call(const std::string& name, const Json& args = Json::object()) {
    return call_text(name, compact(args));
  }
  Answer call_text(const std::string& name, const std::string& body) {
    return started(name, body).get();
  }
  // The same without waiting: the answer comes through the future.
  std::future<Answer> started(const std::string& name, const std::string& body) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatch_command(app_, table_, name, CallArgs::parse(body),
                                 shell::Reply{[promise](bool ok, std::string text) {
                                   promise->set_value({ok, std::move(text)});
                                 }}))
        << name;
    return answer;
  }

  TempDir dir_;
  std::filesystem::path repo_ = dir_ / "checkout";
  App app_;
  CommandTable table_;

 private:
  FakeShell shell_;
  std::optional<ScopedEnv> home_;
};

}  // namespace tavo::testing
#endif
