// Chinese in the real window: the launcher's own start-up, page and back end with the Chinese
// interface chosen. Han characters must come from a face that has them, not from the empty box
// that a missing glyph leaves, and that face must be one the machine has for Chinese.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "main/config.hpp"
#include "main/startup.hpp"
#include "platform/platform.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/manifest.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// The faces that fontconfig has for Chinese, by their first family name.
std::vector<std::string> chinese_faces() {
  platform::ProcessSpec spec;
  spec.program = "fc-list";
  spec.args = {":lang=zh", "family"};
  spec.out = platform::Stdio::pipe;
  spec.err = platform::Stdio::null;
  auto fc = platform::start_process(spec);
  if (!fc) return {};
  std::string out;
  char buffer[4096];
  for (long n; (n = fc->read_stdout(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  fc->wait();
  std::vector<std::string> faces;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::string family = line.substr(0, line.find(','));
    if (!family.empty()) faces.push_back(family);
  }
  return faces;
}

// Run in the page once it has loaded, with FACES replaced by the machine's Chinese faces. Each
// sample is drawn on a canvas in the family stack of the element that shows it, and compared
// with what a code point that no face has draws there (the missing-glyph box) and with what
// each Chinese face draws alone.
constexpr const char* kPageScript = R"js((async () => {
  const t = window.__TAVO__;
  const faces = FACES;
  const r = {};
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const until = async (holds, what) => {
    const end = Date.now() + 60000;
    while (!holds()) {
      if (Date.now() > end) throw `${what} did not happen within 60 s`;
      await pause(20);
    }
  };
  const han = /\p{Script=Han}/u;
  // The first element whose own text shows Han characters.
  const shown = () =>
    [...document.querySelectorAll('#app *')].find((element) =>
      [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && han.test(node.textContent)));
  const draw = (family, text) => {
    const canvas = document.createElement('canvas');
    canvas.width = 240;
    canvas.height = 80;
    const pen = canvas.getContext('2d');
    pen.font = `48px ${family}`;
    pen.fillStyle = '#000';
    pen.fillText(text, 8, 60);
    const alpha = [];
    const pixels = pen.getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 3; i < pixels.length; i += 4) alpha.push(pixels[i]);
    return alpha.join(',');
  };
  try {
    await until(() => document.documentElement.classList.contains('cjk') && shown(), 'the Chinese interface');
    const element = shown();
    const stack = getComputedStyle(element).fontFamily;
    const from_page = [...new Set([...element.textContent].filter((c) => han.test(c)))].slice(0, 2).join('');
    r.cjk = document.documentElement.classList.contains('cjk');
    r.stack = stack;
    r.samples = [];
    for (const sample of [from_page, '中文']) {
      const drawn = draw(stack, sample);
      const box = draw(stack, '\u0378'.repeat([...sample].length));
      const chars = [...sample].map((c) => draw(stack, c));
      r.samples.push({
        text: sample,
        ink: drawn.split(',').some((a) => a !== '0'),
        like_box: drawn === box,
        chars_alike: chars.length > 1 && chars.every((c) => c === chars[0]),
        face: faces.find((face) => draw(`"${face}"`, sample) === drawn) ?? null,
      });
    }
  } catch (e) {
    r.failed = `${e}`;
  }
  await t.invoke('__fonts', r);
  await t.shell('window.close');
})();
)js";

// One run of the launcher in its window (the launcher ends its process when the window has
// gone): the page's findings go to `report`.
int run_window(const fs::path& report, const std::string& faces) {
  std::string script = kPageScript;
  script.replace(script.find("FACES"), 5, faces);
  return launcher_main([&](shell::Hooks hooks) -> Result<std::unique_ptr<shell::Shell>> {
    auto next = hooks.dispatch;
    hooks.dispatch = [report, next](const std::string& name, std::string_view body, shell::Reply reply) {
      if (name != "__fonts") return next(name, body, std::move(reply));
      std::ofstream(report) << body;
      reply.send(true, "null");
      return true;
    };
    auto made = gtk::GtkShell::create(std::move(hooks));
    if (!made) return made;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(dynamic_cast<gtk::MainWindow&>((*made)->main_window()).gtk()));
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                                TRUE);
    struct Load {
      std::string script;
      bool started = false;
    };
    g_signal_connect_data(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
          auto* self = static_cast<Load*>(data);
          if (event != WEBKIT_LOAD_FINISHED || self->started) return;
          self->started = true;
          webkit_web_view_evaluate_javascript(web, self->script.c_str(), static_cast<gssize>(self->script.size()),
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
        }),
        new Load{script}, +[](gpointer data, GClosure*) { delete static_cast<Load*>(data); }, GConnectFlags(0));
    // A run that hangs ends rather than hold the test.
    g_timeout_add_seconds(
        150, +[](gpointer) -> gboolean {
          std::cerr << "font probe: the run did not end in time" << std::endl;
          std::_Exit(3);
        },
        nullptr);
    return made;
  });
}

struct Findings {
  std::vector<std::string> faces;
  Json page;
};

// The launcher in a process of its own, with settings of its own that choose Chinese.
Findings look() {
  Findings found;
  found.faces = chinese_faces();
  testing::TempDir dir;
  const fs::path settings = dir / "config" / std::string(manifest::kIdentifier) / "launcher.json";
  Config config;
  config.lang = "zh";
  config.skip_update_check = true;
  Status stored = store_config_file(settings, config);
  EXPECT_TRUE(stored) << stored.error();

  const fs::path report = dir / "report.json";
  platform::ProcessSpec spec;
  spec.program = *platform::executable_path();
  spec.args = {"--window", report.string(), Json(found.faces).dump()};
  spec.env = {{"XDG_CONFIG_HOME", (dir / "config").string()}};
  auto child = platform::start_process(spec);
  if (!child) {
    ADD_FAILURE() << child.error();
    return found;
  }
  const auto code = child->wait_for(std::chrono::seconds(240));
  EXPECT_TRUE(code.has_value()) << "the launcher did not end";
  if (!code) platform::kill_process_tree(child->id());
  EXPECT_EQ(code.value_or(-1), 0);
  std::ifstream in(report);
  found.page = Json::parse(in, nullptr, false);
  std::cout << "the page saw: " << found.page.dump() << std::endl;
  return found;
}

const Findings& findings() {
  static const Findings seen = look();
  return seen;
}

TEST(ChineseText, TheMachineHasAFaceForChinese) {
  EXPECT_FALSE(findings().faces.empty()) << "fc-list knows no face for Chinese (scripts/install-deps.sh installs one)";
}

TEST(ChineseText, IsDrawnWithARealFaceInTheWindow) {
  const Findings& f = findings();
  ASSERT_TRUE(f.page.is_object()) << "the page reported nothing";
  ASSERT_FALSE(f.page.contains("failed")) << f.page.dump();
  EXPECT_EQ(f.page["cjk"], true);
  ASSERT_EQ(f.page["samples"].size(), 2u) << f.page.dump();
  for (const auto& sample : f.page["samples"]) {
    SCOPED_TRACE(sample.dump() + " in " + f.page["stack"].dump());
    EXPECT_EQ(sample["ink"], true);
    EXPECT_EQ(sample["like_box"], false) << "drawn as missing-glyph boxes";
    EXPECT_EQ(sample["chars_alike"], false) << "two characters drawn alike";
    EXPECT_TRUE(sample["face"].is_string()) << "not drawn by any of the machine's Chinese faces";
  }
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--window") return tavo::run_window(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
