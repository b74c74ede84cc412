/*
 * These tests run the whole update job, from the request to the installed package, against a
 * loopback server and temporary folders. start_update answers the refusals it can give at once and
 * otherwise hands the run to a worker, which reports through the shared status and through events
 * on the shell. A run passes through download, verify, unpack, install and check, and ends in the
 * state "done" or "error". Since the worker runs beside the test, results are read after
 * final_status has seen it end and let go of the shared state. Smaller tests cover the checks on
 * names and addresses, the progress text, the package layout and the refusal of other commands
 * during an update.
 */
#include "update/update_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fetch/loopback_server.hpp"
#include "fetch/zip_writer.hpp"
#include "main/dispatcher.hpp"
#include "main/sha256.hpp"
#include "main/startup.hpp"
#include "support/fake_shell.hpp"
#include "support/layouts.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "update/install_journal.hpp"
#include "update/update_download.hpp"
#include "update/update_guard.hpp"
#include "update/update_unpack.hpp"

namespace tavo::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::present;
using testing::read_text;
using testing::write_text;

// A release package in a temporary folder, with its own settings file, and an application
// whose events are recorded.
struct UpdateFixture {
  // Declared first and so destroyed last: the application and the shared state are gone before the
  // folder is deleted.
  TempDir dir;
  testing::FakeShell shell;
  App app;
  // The worker holds its own reference while it runs, and final_status reads the count to learn
  // when it has let go. A test that keeps a copy of this pointer would make that wait run to its
  // limit.
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  setup::Shared setup;
  PlayState play;
  bool started = false;

  // Without the release package the launcher's folder stays empty, which start_update takes for a
  // checkout.
  explicit UpdateFixture(bool release = true) {
    fs::create_directories(launcher());
    if (release) testing::make_release_package(launcher());
    app.attach_shell(&shell);
  }
  ~UpdateFixture() {
    // The worker must be done before the folders and the application go.
    if (started) final_status();
    app.attach_shell(nullptr);
  }
  fs::path launcher() const { return dir / "launcher"; }
  fs::path update() const { return launcher() / "update"; }
  // The settings file lies beside the launcher's folder, not in it, so an install cannot sweep or
  // replace it.
  Site site() const { return Site::at(Install::at(launcher()), dir / "settings" / "launcher.json"); }

  Status start(const Release& release) {
    Status result = start_update(app, shared, setup, play, release, site());
    // Once set it stays set, so a later start that is refused does not make the destructor forget
    // a worker from an earlier one.
    started = started || result.ok();
    return result;
  }
  // Waits for the run to end, and for the worker to let go of the shared state, so it no longer
  // reaches the application (a generous bound: downloads and unpacking under load).
  UpdateStatus final_status() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      UpdateStatus status = update_status(*shared);
      // The state alone is not enough, because the worker sets it before it drops its reference. A
      // count of 1 means that only the fixture still holds the shared state.
      const bool ended = status.state != "running" && shared.use_count() == 1;
      // At the deadline the status is returned as it stands, so a hung run fails the caller's
      // expectations instead of blocking the whole test program.
      if (ended || std::chrono::steady_clock::now() > deadline) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<UpdateStatus> events() const {
    std::vector<UpdateStatus> out;
    for (const auto& [name, payload] : shell.events()) {
      // The shell records all events of the application, and those with other names do not carry
      // these fields.
      if (name != "update-status") continue;
      UpdateStatus s;
      s.state = payload["state"];
      s.phase = payload["phase"];
      s.done = payload["done"];
      s.total = payload["total"];
      s.message = payload["message"];
      out.push_back(std::move(s));
    }
    return out;
  }
};

// Where the archive is while curl writes it.
std::string part_name() { return std::string(kArchiveName) + ".part"; }

// The values have a valid form but belong to no real file: the digest is 64 hex digits and the
// host is under the reserved .test domain. Tests that do download replace the address and the
// size, and the digest where it matters.
Release plain_release() {
  Release release;
  release.version = "0.2.0";
  release.name = "v0.2.0";
  release.asset_name = "tavo-do2-recomp-0.2.0.zip";
  release.asset_url = "https://example.test/tavo-do2-recomp-0.2.0.zip";
  release.size = 10;
  release.sha256 = std::string(64, 'a');
  return release;
}

TEST(UpdateStatus, IdleBeforeAnyRun) {
  Shared shared;
  // rebuild is null and not false before a run, as nobody has yet worked out whether the game must
  // be built again.
  EXPECT_EQ(compact(to_json(update_status(shared))),
            R"({"state":"idle","phase":"","done":0,"total":0,"message":"","version":"","rebuild":null,"rebuild_reason":""})");
}

TEST(StartUpdate, RefusalsInOrder) {
  struct Case {
    const char* what;
    bool release;
    bool no_asset;
    bool setup_running;
    bool game_running;
    bool update_running;
    std::string error;
  };
  // Each row leaves the later obstacles in place and expects the message of the first one, which
  // proves the order and not just the messages. The third row, for example, has setup, the game
  // and an update all running and must name setup.
  const Case cases[] = {
      {"checkout, even with everything running", false, true, true, true, true,
       "Updates are for the release package. In a checkout, use git."},
      {"no package", true, true, true, true, true, "Release 0.2.0 has no package for this system yet."},
      {"setup running", true, false, true, true, true, "Setup is running. Wait for it or pause it first."},
      {"game running", true, false, false, true, true, "The game is running. Close it first."},
      {"update running", true, false, false, false, true, "An update is already running."},
  };
  for (const auto& c : cases) {
    UpdateFixture f(c.release);
    Release release = plain_release();
    if (c.no_asset) release.asset_url.clear();
    if (c.setup_running) f.setup.status.state = "running";
    if (c.game_running) f.play.status.state = "running";
    // The running update carries version 0.1.9 and the refused release 0.2.0, so the last check
    // can tell whether the refusal overwrote the status of the run in progress.
    if (c.update_running) f.shared->status = UpdateStatus{"running", "download", 1, 2, "Downloading", "0.1.9", {}, ""};
    auto started = f.start(release);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.error) << c.what;
    EXPECT_EQ(f.shared->status.version, c.update_running ? "0.1.9" : "") << c.what;
  }
}

// Unlike the refusals above, these come from the worker: the start succeeds, and the reason
// arrives as the final status, with the version filled in and the phase empty.
TEST(RunUpdate, RefusedBeforeAnythingIsFetched) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(Release&);
    std::string error;
  };
  // Each case spoils one field of an otherwise usable release, so the message can only come from
  // that field.
  const Case cases[] = {
      {"no checksum", [](Release& r) { r.sha256.clear(); },
       "GitHub lists no checksum for this download, so it cannot be verified. Download the package from the release "
       "page instead."},
      {"a short checksum", [](Release& r) { r.sha256 = "abc"; },
       "GitHub lists no checksum for this download, so it cannot be verified. Download the package from the release "
       "page instead."},
      {"a slash", [](Release& r) { r.asset_name = "a/b.zip"; }, "The release's file name is not usable."},
      {"a backslash", [](Release& r) { r.asset_name = "a\\b.zip"; }, "The release's file name is not usable."},
      {"two dots", [](Release& r) { r.asset_name = "..zip"; }, "The release's file name is not usable."},
      {"another scheme", [](Release& r) { r.asset_url = "file:///etc/passwd"; },
       "The release's download address is not usable, so nothing was downloaded."},
      {"a blank in the address", [](Release& r) { r.asset_url = "https://example.test/a b.zip"; },
       "The release's download address is not usable, so nothing was downloaded."},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    Release release = plain_release();
    c.change(release);
    ASSERT_TRUE(f.start(release)) << c.what;
    const UpdateStatus status = f.final_status();
    EXPECT_EQ(status.state, "error") << c.what;
    EXPECT_EQ(status.phase, "") << c.what;
    EXPECT_EQ(status.message, c.error) << c.what;
    EXPECT_EQ(status.version, "0.2.0") << c.what;
    EXPECT_FALSE(present(f.update())) << c.what << ": refused before the update folder is made";
  }
}

TEST(UsableAssetName, PlainFileNamesOnly) {
  for (const char* good : {"tavo-do2-recomp-1.0.zip", "ZQ4-package-dist-win.zip", "a.b.zip"}) EXPECT_TRUE(usable_asset_name(good)) << good;
  // The list covers path separators, a drive prefix, two dots in a row, and control characters,
  // among them the two-byte UTF-8 form of U+0085. The last name needs its length of 7 because a
  // zero byte in the middle would cut it to "a".
  for (std::string bad : {std::string(""), std::string("a/b"), std::string("a\\b"), std::string("a..zip"), std::string("C:x.zip"),
                          std::string("a\nb.zip"), std::string("a\x7f.zip"), std::string("a\xC2\x85.zip"), std::string("a\0b.zip", 7)})
    EXPECT_FALSE(usable_asset_name(bad)) << bad;
}

TEST(UsableAssetUrl, HttpsOrTheTestShellsOwnBases) {
  // The default addresses stand for the shipped launcher, which accepts https alone. The second
  // set adds local http bases, and the cases show that its first two count for downloads and its
  // third does not.
  const HostingAddresses product;
  const HostingAddresses test_shell{"http://127.0.0.1:8123", "http://127.0.0.1:8124", "http://127.0.0.1:8125"};
  struct Case {
    const char* url;
    bool product;
    bool test_shell;
  };
  // Port 81240 begins with the text of the allowed base on port 8124, so comparing prefixes
  // without looking at what follows would let it through. A leading dash would be read by curl as
  // an option, and braces or brackets as a pattern for several addresses. Some literals are split
  // in two because the letter b is a hex digit and would be taken into the escape before it.
  const Case cases[] = {
      {"https://github.com/Vantor512/tavo-do2-recomp/releases/download/v1/a.zip", true, true},
      {"https://objects.example/a.zip?sig=x%20y", true, true},
      {"http://github.com/a.zip", false, false},
      {"http://127.0.0.1:8124/dl/a.zip", false, true},
      {"http://127.0.0.1:8123/dl/a.zip", false, true},
      {"http://127.0.0.1:8125/dl/a.zip", false, false},
      {"http://127.0.0.1:81240/a.zip", false, false},
      {"file:///etc/passwd", false, false},
      {"-o/etc/passwd", false, false},
      {"https://example/a b.zip", false, false},
      {"https://example/a\tb.zip", false, false},
      {"https://example/a\xC2\xA0" "b.zip", false, false},
      {"https://example/a\xC2\x85" "b.zip", false, false},
      {"https://example/a\xFF.zip", false, false},
      {"https://example/{a,b}.zip", false, false},
      {"https://example/[1-9].zip", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usable_asset_url(c.url, product), c.product) << c.url;
    // An https address stays usable with the test bases too: they add to the rule and do not
    // replace it.
    EXPECT_EQ(usable_asset_url(c.url, test_shell), c.test_shell) << c.url;
  }
}

TEST(DownloadMessage, WholeMiBNearestTiesToEven) {
  EXPECT_EQ(download_message("a.zip", 12 * 1048576 + 1000, 80 * 1048576), "Downloading a.zip (12 of 80 MiB)");
  // 2.5 MiB becomes 2 and 3.5 MiB becomes 4, since a tie goes to the even number. Rounding halves
  // up would give 3 of 4.
  EXPECT_EQ(download_message("a.zip", 1048576 * 5 / 2, 1048576 * 7 / 2), "Downloading a.zip (2 of 4 MiB)");
  // A release of unknown size has a total of 0, which must still give a proper text.
  EXPECT_EQ(download_message("a.zip", 0, 0), "Downloading a.zip (0 of 0 MiB)");
}

TEST(PackageRoot, FlatOrOneTopFolder) {
  const auto names = package_files();
  // Writes the files a package must have, leaving out the one at index skip. The default lies past
  // the end of the list, so nothing is left out.
  auto lay_out = [&](const fs::path& root, size_t skip = 99) {
    for (size_t i = 0; i < names.size(); ++i)
      if (i != skip) write_text(root / fs::path(names[i]).make_preferred(), names[i]);
  };
  TempDir flat;
  lay_out(flat.path());
  // A further folder beside the required files does not stop the root itself from being taken as
  // the package.
  write_text(flat / "zq4" / "x", "");
  EXPECT_EQ(*package_root(flat.path()), flat.path());

  TempDir top;
  lay_out(top / "tavo-do2-recomp-0.2.0");
  // Only folders compete for the role of the package's root, so a loose file next to the single
  // top folder does no harm.
  write_text(top / "README.txt", "");
  EXPECT_EQ(*package_root(top.path()), top / "tavo-do2-recomp-0.2.0");

  TempDir two;
  lay_out(two / "a");
  // An empty second folder is enough to make the choice unclear, even though the first one holds a
  // complete package.
  fs::create_directories(two / "b");
  EXPECT_EQ(package_root(two.path()).error(), "The package does not have the expected layout.");

  TempDir missing;
  // Index 2 in the list is engine/tavo_setup.py, the file the message has to name.
  lay_out(missing.path(), 2);
  EXPECT_EQ(package_root(missing.path()).error(), "The package is missing engine/tavo_setup.py.");
}

TEST(RefuseWhileUpdating, StartSetupAndPlayWaitForTheUpdate) {
  App app;
  // Creates the states the commands look up, among them the Shared that is changed below. The
  // command table expects them to be there.
  register_managed_states(app);
  const CommandTable table = build_command_table();
  // Sends a command through the real dispatcher and waits for its reply. The lambda refers to a
  // local promise, which is fine because get() does not return before the reply has been given.
  // The success flag is ignored, as the body already tells a refusal from another answer.
  auto call = [&](const char* command) {
    std::promise<std::string> answer;
    EXPECT_TRUE(dispatch_command(app, table, command, CallArgs{},
                                 shell::Reply{[&answer](bool, std::string body) { answer.set_value(std::move(body)); }}));
    return answer.get_future().get();
  };
  EXPECT_TRUE(refuse_while_updating(app));
  // Setting the state is enough to count as an update in progress, so no worker is needed here.
  app.state<Shared>()->status.state = "running";
  const std::string refusal = "The launcher is being updated. Wait until the update has finished.";
  EXPECT_EQ(refuse_while_updating(app).error(), refusal);
  // Both commands must give this very text, which shows that they ask about the update before they
  // look at their arguments or at what is installed.
  EXPECT_EQ(call("start_setup"), refusal);
  EXPECT_EQ(call("play"), refusal);
}

#ifndef _WIN32
TEST(RestartLauncher, StartsTheExecutableInItsFolder) {
  UpdateFixture f;
  const fs::path program = f.launcher() / platform::program_file_name("tavo-launcher.exe");
  auto missing = restart_launcher(f.app, Install::at(f.launcher()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot start " + platform::path_text(program) + ": ")) << missing.error();

  // The script writes its working directory to a relative path. The place where the file turns up
  // and the text in it both show which folder the launcher was started in.
  write_text(program, "#!/bin/sh\npwd > started.txt\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(restart_launcher(f.app, Install::at(f.launcher())));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The restart does not wait for the new process, so the test polls. It waits for content and not
  // just for the file, because the shell creates the file before pwd has written to it.
  while (read_text(f.launcher() / "started.txt").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The temporary folder may be reached through a link, so the resolved path is compared.
  EXPECT_EQ(read_text(f.launcher() / "started.txt"), platform::path_text(fs::canonical(f.launcher())) + "\n");
}
#endif

using testing::ZipEntry;
using testing::zip_file;
using testing::zip_link;

// Builds the entries of a complete package. Each file holds the version text and its own name, so
// a test can tell which version a file on disk came from and that it landed in the right place.
// The first file gets mode 755 and the others 644, with the leading 0100 marking a plain file.
std::vector<ZipEntry> package_entries(const std::string& top = "", const std::string& version = "new") {
  std::vector<ZipEntry> entries;
  for (const std::string& name : package_files())
    entries.push_back(zip_file(top + name, version + " " + name, name == package_files()[0] ? 0100755 : 0100644));
  // A source file of the game beyond the required list. A rebuild is judged by it, as the test
  // with an existing tavo.exe shows.
  entries.push_back(zip_file(top + "zq4/recomp/x.txt", "sources"));
  return entries;
}

// The server offers the archive; the release names it with its size and digest.
Release offered(testing::LoopbackServer& server, const std::string& bytes, const std::string& path = "/dl/pkg.zip") {
  server.serve(path, 200, bytes);
  Release release = plain_release();
  release.asset_name = "tavo-do2-recomp-0.2.0.zip";
  release.asset_url = server.base() + path;
  release.size = bytes.size();
  release.sha256 = sha256_hex(bytes);
  return release;
}

struct UpdateRun : UpdateFixture {
  testing::LoopbackServer server;
  // Registers the loopback server's addresses as bases of the application, without which its plain
  // http links would be refused before the download.
  UpdateRun() { app.set_hosting(server.hosting()); }
  UpdateStatus run(const Release& release) {
    Status started = start(release);
    // The error is read only when the start failed, since a successful Status has none to give.
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return final_status();
  }
};

TEST(RunUpdate, InstallsAFlatPackage) {
  UpdateRun f;
  write_text(f.launcher() / "runtime" / "zq4_rt.dll", "old rt");
  // The package has no runtime/old.dll but does have a runtime folder, so this file must be swept
  // into update/old.
  write_text(f.launcher() / "runtime" / "old.dll", "stale");
  const Release release = offered(f.server, testing::zip_bytes(package_entries()));
  const UpdateStatus status = f.run(release);
  EXPECT_EQ(status.state, "done") << status.message;
  EXPECT_EQ(status.phase, "done");
  EXPECT_EQ(status.message, "Version 0.2.0 is installed. Restart the launcher to use it.");
  // No tavo.exe is in the launcher's folder, so the job must ask for a build and give the reason.
  EXPECT_EQ(status.rebuild, std::optional<bool>(true));
  EXPECT_EQ(status.rebuild_reason, "tavo.exe is not built yet");
  EXPECT_EQ(status.done, 0u);
  EXPECT_EQ(read_text(f.launcher() / "runtime" / "zq4_rt.dll"), "new runtime/zq4_rt.dll");
  EXPECT_EQ(read_text(f.launcher() / "update" / "old" / "runtime" / "zq4_rt.dll"), "old rt");
  EXPECT_EQ(read_text(f.launcher() / "update" / "old" / "runtime" / "old.dll"), "stale");
  // Archive and stage go once the install has succeeded, while update/old stays until a later
  // clean-up or update.
  EXPECT_FALSE(present(f.update() / kArchiveName));
  EXPECT_FALSE(present(f.update() / "stage"));
  const fs::path program = f.launcher() / platform::program_file_name("tavo-launcher.exe");
  // The archive gives the launcher's program mode 755, and that bit has to survive unpacking and
  // moving, or the restart could not start it.
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);

  std::vector<std::string> phases;
  for (const auto& e : f.events())
    if (phases.empty() || phases.back() != e.phase) phases.push_back(e.phase);
  // A download that ends before the first poll reports no progress of its own.
  const auto events = f.events();
  ASSERT_FALSE(events.empty());
  // With so small an archive the download may or may not have reported itself, so its phase is
  // checked when present and then taken off. The rest of the list is then the same in both cases.
  if (!phases.empty() && phases.front() == "download") {
    phases.erase(phases.begin());
    // The total comes from the release, so it is known from the first event, before the server has
    // sent anything.
    EXPECT_EQ(events.front().total, release.size);
    EXPECT_TRUE(events.front().message.starts_with("Downloading tavo-do2-recomp-0.2.0.zip (0 of 0 MiB)")) << events.front().message;
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"verify", "unpack", "install", "check", "done"}));
}

TEST(RunUpdate, APackageInATopFolderAndAGameThatNeedNotBeBuiltAgain) {
  UpdateRun f;
  write_text(f.launcher() / "tavo.exe", "built");
  // The same text as the package's copy. With tavo.exe in place and the sources unchanged, no new
  // build is needed.
  write_text(f.launcher() / "zq4" / "recomp" / "x.txt", "sources");
  const UpdateStatus status = f.run(offered(f.server, testing::zip_bytes(package_entries("tavo-do2-recomp-0.2.0/"))));
  EXPECT_EQ(status.state, "done") << status.message;
  EXPECT_EQ(status.rebuild, std::optional<bool>(false));
  EXPECT_EQ(status.rebuild_reason, "");
  EXPECT_EQ(read_text(f.launcher() / "engine" / "tavo_setup.py"), "new engine/tavo_setup.py");
}

// The archive has a name of the launcher's own, so an asset named like what the update folder
// holds stops no update, neither this one nor a later one.
TEST(RunUpdate, AnAssetNamedLikeTheUpdateFoldersOwnFiles) {
  // Stored under its own name, such an asset would collide with the journal, the stage, the files
  // set aside or the partial download.
  for (const char* name : {kJournalName, "stage", "old", "package.zip.part"}) {
    UpdateRun f;
    Release release = offered(f.server, testing::zip_bytes(package_entries()));
    release.asset_name = name;
    EXPECT_EQ(f.run(release).state, "done") << name << ": " << update_status(*f.shared).message;
    // The second run starts with what the first one left in the update folder, which is where a
    // badly named archive would do its damage.
    EXPECT_EQ(f.run(release).state, "done") << name << ": " << update_status(*f.shared).message;
    EXPECT_FALSE(present(f.update() / kJournalName)) << name;
  }
}

TEST(RunUpdate, AFileThatIsNoJournalAtTheJournalsNameStopsNoUpdate) {
  UpdateRun f;
  write_text(f.update() / kJournalName, "PK an archive an earlier version stored under this name");
  EXPECT_EQ(f.run(offered(f.server, testing::zip_bytes(package_entries()))).state, "done")
      << update_status(*f.shared).message;
  EXPECT_FALSE(present(f.update() / kJournalName));
}

TEST(RunUpdate, AVerifiedArchiveIsUsedAgain) {
  UpdateRun f;
  const std::string bytes = testing::zip_bytes(package_entries());
  const Release release = offered(f.server, bytes);
  // The archive as an earlier run that stopped after verification would leave it. It has to match
  // in size and digest to be used.
  write_text(f.update() / kArchiveName, bytes);
  const UpdateStatus status = f.run(release);
  EXPECT_EQ(status.state, "done") << status.message;
  // The hit count proves that nothing was fetched. The events agree, as they begin with "unpack"
  // and have neither a download nor a verify phase before it.
  EXPECT_EQ(f.server.hits("/dl/pkg.zip"), 0u);
  ASSERT_FALSE(f.events().empty());
  EXPECT_EQ(f.events().front().phase, "unpack");
}

TEST(RunUpdate, AnArchiveOfTheRightSizeButAnotherDigestIsFetchedAgain) {
  UpdateRun f;
  const std::string bytes = testing::zip_bytes(package_entries());
  const Release release = offered(f.server, bytes);
  // The size is right on purpose, so that only the digest can tell this file from the real
  // archive.
  write_text(f.update() / kArchiveName, std::string(bytes.size(), 'x'));
  const UpdateStatus status = f.run(release);
  EXPECT_EQ(status.state, "done") << status.message;
  EXPECT_EQ(f.server.hits("/dl/pkg.zip"), 1u);
}

// A run of an update whose archive holds `bytes` (answered with `status`) ends in `expected`
// (the message, or its start when it ends in "...") with the installed launcher untouched.
void expect_failed_run(const char* what, const std::string& bytes, const std::string& expected, int status = 200) {
  UpdateRun f;
  write_text(f.launcher() / "runtime" / "zq4_rt.dll", "old rt");
  Release release = offered(f.server, bytes);
  // Serves the same path again with the wanted status. The release keeps the size and digest of
  // these bytes, so a case with status 200 passes verification and fails only in a later step.
  f.server.serve("/dl/pkg.zip", status, bytes);
  const UpdateStatus result = f.run(release);
  EXPECT_EQ(result.state, "error") << what;
  if (expected.ends_with("..."))
    EXPECT_TRUE(result.message.starts_with(expected.substr(0, expected.size() - 3))) << what << ": " << result.message;
  else
    EXPECT_EQ(result.message, expected) << what;
  EXPECT_EQ(read_text(f.launcher() / "runtime" / "zq4_rt.dll"), "old rt") << what;
  // An entry named ../escaped.txt would leave the stage and land in update/ or, one level higher,
  // in the launcher's folder. Both places are checked.
  EXPECT_FALSE(present(f.launcher() / "escaped.txt")) << what;
  EXPECT_FALSE(present(f.update() / "escaped.txt")) << what;
  EXPECT_FALSE(present(f.update() / part_name())) << what;
  // A verified archive stays for the next run; a failed download leaves none.
  EXPECT_EQ(present(f.update() / kArchiveName), status == 200) << what;
}

TEST(RunUpdate, Failures) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
    int status = 200;
  };
  std::vector<ZipEntry> two_tops = package_entries("a/");
  two_tops.push_back(zip_file("b/readme.txt", "other"));
  std::vector<ZipEntry> missing = package_entries();
  // The third entry is engine/tavo_setup.py, as package_entries keeps the order of package_files.
  missing.erase(missing.begin() + 2);
  std::vector<ZipEntry> escape = package_entries();
  escape.push_back(zip_file("../escaped.txt", "out"));
  // These archives match their digests, so all but the last case reach the unpacking or the layout
  // check. The 404 stops earlier: curl ends with code 22 when the server answers with an HTTP
  // error.
  const Case cases[] = {
      {"not a zip", "this is not an archive", "Unpacking failed: ..."},
      {"two top folders", testing::zip_bytes(two_tops), "The package does not have the expected layout."},
      {"a missing package file", testing::zip_bytes(missing), "The package is missing engine/tavo_setup.py."},
      {"a ../ entry", testing::zip_bytes(escape), "Unpacking failed: ..."},
      {"a 404", "gone", "The download failed: curl: (22) ...", 404},
  };
  for (const auto& c : cases) expect_failed_run(c.what, c.bytes, c.expected, c.status);
}

TEST(RunUpdate, ALinkInThePackageIsRefused) {
  TempDir probe;
  TAVO_SKIP_WITHOUT_LINKS(probe.path());  // tar makes the link only where the system can
  std::vector<ZipEntry> link = package_entries();
  // The link's target lies outside the package, so an install that followed it would bring in a
  // file the archive does not hold.
  link.push_back(zip_link("runtime/link.dll", "/etc/passwd"));
  expect_failed_run("a link entry", testing::zip_bytes(link),
                    "Unpacking failed: the package holds runtime/link.dll, which is neither a plain file nor a folder.");
}

TEST(RunUpdate, AnArchiveThatSendsMoreThanTheReleaseSaysStopsAsItArrives) {
  UpdateRun f;
  f.server.serve_endless("/dl/endless.zip");  // never ends by itself
  Release release = plain_release();
  release.asset_url = f.server.base() + "/dl/endless.zip";
  // Far less than the server sends. How many bytes have arrived when the run stops depends on
  // timing, so only the start and the end of the message are compared.
  release.size = 1000;
  const UpdateStatus status = f.run(release);
  EXPECT_EQ(status.state, "error");
  EXPECT_TRUE(status.message.starts_with("The download has ") && status.message.ends_with(" bytes, expected 1000. Try again."))
      << status.message;
  EXPECT_FALSE(present(f.update() / part_name()));
}

// A release that states no size (what a missing size reads as) still stops at a limit, which
// the test lowers.
TEST(RunUpdate, AnArchiveOfUnknownSizeStopsAtTheLimit) {
  UpdateRun f;
  f.server.serve_endless("/dl/endless.zip");
  // 1 shifted by 20 is 1048576 bytes, the 1 MiB that the message names.
  f.app.set_unknown_size_limit(uint64_t{1} << 20);
  Release release = plain_release();
  release.asset_url = f.server.base() + "/dl/endless.zip";
  release.size = 0;
  const UpdateStatus status = f.run(release);
  EXPECT_EQ(status.state, "error");
  EXPECT_EQ(status.message, "The download is larger than 1 MiB, far more than expected, so it was stopped.");
  EXPECT_FALSE(present(f.update() / part_name()));
}

TEST(RunUpdate, ADamagedDownload) {
  UpdateRun f;
  const std::string bytes = testing::zip_bytes(package_entries());
  Release release = offered(f.server, bytes);
  const std::string actual = release.sha256;
  // Well formed, so the check before the download lets it pass, and with the size also right the
  // mismatch shows only when the received bytes are hashed.
  release.sha256 = std::string(64, 'c');
  const UpdateStatus status = f.run(release);
  EXPECT_EQ(status.message, "The download is damaged (SHA-256 " + actual + ", expected " + release.sha256 + "). Try again.");
  EXPECT_FALSE(present(f.update() / part_name()));
  // Nothing damaged may stay under the archive's name, where the next run would look for a copy to
  // use again.
  EXPECT_FALSE(present(f.update() / kArchiveName));
}

TEST(RunUpdate, FolderFailures) {
  {
    UpdateRun f;
    // With a plain file at this path, the update folder itself cannot be created.
    write_text(f.update(), "a file where the update folder goes");
    const UpdateStatus status = f.run(offered(f.server, testing::zip_bytes(package_entries())));
    EXPECT_TRUE(status.message.starts_with("cannot create " + platform::path_text(f.update()) + ": ")) << status.message;
  }
  {
    UpdateRun f;
    const Release release = offered(f.server, testing::zip_bytes(package_entries()));
    // The folder has content, so the finished download cannot be renamed over it. The error comes
    // at that step and names the .part file.
    write_text(f.update() / kArchiveName / "inside", "a folder where the archive goes");
    const UpdateStatus status = f.run(release);
    const fs::path part = f.update() / part_name();
    EXPECT_TRUE(status.message.starts_with("cannot rename " + platform::path_text(part) + ": ")) << status.message;
  }
  {
    UpdateRun f;
    // The install fails at the runtime folder. The engine file is checked as well, because a file
    // already placed has to be taken away again before the message may say that nothing was
    // changed.
    write_text(f.launcher() / "runtime", "a file where the package has a folder");
    const UpdateStatus status = f.run(offered(f.server, testing::zip_bytes(package_entries())));
    EXPECT_TRUE(status.message.starts_with("cannot create ")) << status.message;
    EXPECT_TRUE(status.message.ends_with(" Nothing was changed.")) << status.message;
    EXPECT_EQ(read_text(f.launcher() / "runtime"), "a file where the package has a folder");
    EXPECT_FALSE(present(f.launcher() / "engine" / "tavo_setup.py"));  // its folder stays
  }
}

TEST(RunUpdate, CancelDuringTheDownloadThenStartAfresh) {
  UpdateRun f;
  // 4 shifted by 20 is 4 MiB, and the release below states the same size, so the size check does
  // not end the run before the cancel does.
  f.server.serve_slowly("/dl/slow.zip", 4 << 20);
  Release release = plain_release();
  release.asset_url = f.server.base() + "/dl/slow.zip";
  release.size = 4 << 20;
  ASSERT_TRUE(f.start(release));
  const fs::path part = f.update() / part_name();
  // Wait until bytes have arrived, so the cancel meets a running download.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool arrived = false;
  while (!arrived && std::chrono::steady_clock::now() < deadline) {
    // An event with done above 0 proves that bytes have been counted. A download event alone may
    // be sent before the first byte arrives.
    for (const auto& e : f.events()) arrived = arrived || (e.phase == "download" && e.done > 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(arrived);
  cancel_update(*f.shared);
  const UpdateStatus status = f.final_status();
  EXPECT_EQ(status.state, "error");
  EXPECT_EQ(status.message, "Update cancelled.");
  EXPECT_FALSE(present(part));
  // The flag stays set after the cancelled run. The next run on the same shared state must clear
  // it at its start, or it would end as cancelled too.
  EXPECT_TRUE(f.shared->cancel.load());

  // Runs on the same fixture, so it also shows that the cancelled download left nothing in the
  // way.
  const UpdateStatus again = f.run(offered(f.server, testing::zip_bytes(package_entries())));
  EXPECT_EQ(again.state, "done") << again.message;
}

}  // namespace
}  // namespace tavo::update
