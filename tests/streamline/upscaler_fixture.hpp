#pragma once
// The upscaler downloads against a loopback server serving the files laid out by each test, a
// release package in a temporary folder, and the upscaler commands reached through
// dispatch_command. curl and tar really run (under Wine, the stand-ins of tests/standins/win32).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fetch/loopback_server.hpp"
#include "main/dispatcher.hpp"
#include "main/sha256.hpp"
#include "main/startup.hpp"
#include "platform/platform.hpp"
#include "streamline/upscaler_commands.hpp"
#include "support/eventually.hpp"
#include "support/layouts.hpp"
#include "support/temp_dir.hpp"

namespace tavo::testing {

namespace fs = std::filesystem;

struct UpscalerAnswer {
  bool ok = false;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

enum class UpscalerLayout {
  release,   // a release package: the game folder is the launcher's folder
  checkout,  // the launcher built inside a checkout: the game is in its build folder
  lost,      // neither: no repository is found
};

// A launcher in a temporary folder with the upscaler commands.
struct UpscalerLauncher {
  TempDir dir;
  App app;
  fs::path checkout = dir / "checkout";
  fs::path exe_dir;
  fs::path served = dir / "served";  // what the vendor server serves
  CommandTable table;

  explicit UpscalerLauncher(UpscalerLayout layout = UpscalerLayout::release) {
    register_managed_states(app);
    switch (layout) {
      case UpscalerLayout::release:
        exe_dir = dir / "TAVO";
        make_release_package(exe_dir);
        break;
      case UpscalerLayout::checkout:
        make_checkout(checkout);
        exe_dir = checkout / "launcher" / "build";
        break;
      case UpscalerLayout::lost:
        exe_dir = dir / "somewhere";
        break;
    }
    fs::create_directories(exe_dir);
    fs::create_directories(served);
    register_upscaler_commands(table, [this] { return site(); });
  }
  ~UpscalerLauncher() { app.join_runtime(); }

  Site site() const { return Site::at(Install::at(exe_dir), dir / "settings" / "launcher.json"); }
  void store(const Config& config) const { ASSERT_TRUE(site().store_config(config)); }
  // The folder the downloads install below: the game executable's.
  fs::path game_folder() const { return *game_exe_folder(site()); }
  fs::path streamline_dir() const { return game_folder() / "upscalers" / "streamline"; }
  fs::path fsr_dir() const { return game_folder() / "upscalers" / "fsr3"; }

  void serve_at(const std::string& base) {
    HostingAddresses hosting;
    hosting.web_base = base;
    hosting.raw_base = base;
    app.set_hosting(hosting);
  }

  UpscalerAnswer call(const std::string& name, const Json& args = Json::object()) {
    auto promise = std::make_shared<std::promise<UpscalerAnswer>>();
    auto answer = promise->get_future();
    const bool handled = dispatch_command(app, table, name, CallArgs::parse(args.dump()),
                                          shell::Reply{[promise](bool ok, std::string body) {
                                            promise->set_value(UpscalerAnswer{ok, std::move(body)});
                                          }});
    EXPECT_TRUE(handled) << name;
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return UpscalerAnswer{false, "no answer"};
    return answer.get();
  }

  Json status(const std::string& kind) { return call(kind + "_download_status").json(); }

  // The final status of a run, once it is no longer running.
  Json wait_for_end(const std::string& kind) {
    Json last;
    EXPECT_TRUE(eventually([&] {
      last = status(kind);
      return last["state"] != "running";
    })) << last.dump();
    return last;
  }

  // Whether an install folder holds nothing but, at most, its work folder.
  static bool holds_only_work(const fs::path& d) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(d, ec))
      if (entry.path().filename() != ".download") return false;
    return true;
  }
  static bool work_folder_gone(const fs::path& d) {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(d / ".download", ec));
  }

  // A file for the server at its address path, answered as {name, size, sha256}.
  ExpectedFile serve_file(const std::string& url_path, const std::string& content) const {
    const fs::path file = served / fs::path(url_path.substr(1));
    write_text(file, content);
    return ExpectedFile{file.filename().string(), content.size(), sha256_hex(content)};
  }
};

}  // namespace tavo::testing
