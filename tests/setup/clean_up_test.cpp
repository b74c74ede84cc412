/*
 * Plants files of known size in a launcher laid out in a temporary folder, then checks what
 * clean_scan offers for deletion and what clean_run really deletes. The scan gives categories with
 * id, paths, byte sum and an optional reason for a block; the run takes ids and returns the bytes
 * freed or an error. Expected sums are added up from the planted sizes, so a changed size must be
 * changed in the expectation too. Files in a folder outside the install serve as link targets and
 * show whether a link was followed. The last test drives the platform's removal calls directly.
 */
#include "setup/clean_up.hpp"

#include <gtest/gtest.h>

#include <map>

#include "main/layout.hpp"
#include "main/startup.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"
#include "platform/children.hpp"
#include "platform/platform.hpp"
#include "play/play_state.hpp"
#include "setup/setup_state.hpp"
#include "support/dump_writer.hpp"
#include "support/layouts.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "update/update_lock.hpp"

namespace tavo::setup {
namespace {

using testing::TempDir;

void write_size(const fs::path& file, size_t bytes) {
  testing::write_text(file, std::string(bytes, 'x'));
}

// The pointers point into `items`, so the vector must outlive them; that is why tests keep the
// scan in a local and never pass scan() straight in. The map itself may be a temporary. Looking up
// an absent id with [] gives null, which the ASSERT_TRUE after a lookup catches.
std::map<std::string, const CleanItem*> by_id(const std::vector<CleanItem>& items) {
  std::map<std::string, const CleanItem*> out;
  for (const auto& item : items) out[item.id] = &item;
  return out;
}

// Keeps the scan's order, so comparing with a list checks the order of the categories as well.
std::vector<std::string> ids(const std::vector<CleanItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

// For comparisons in which the order of paths within a category does not matter.
std::vector<fs::path> sorted(std::vector<fs::path> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A launcher laid out in a temporary folder, with its settings file and managed states.
struct Launcher {
  // Must stay the first member: `outside` is initialised from it, and being destroyed last it
  // keeps the folder on disk until the app is gone.
  TempDir dir;
  App app;
  // In a release layout these three are one folder; in a checkout the program is in repo/build and
  // the play folder in repo/work/play.
  fs::path exe;
  fs::path repo;
  fs::path play;
  fs::path outside = dir / "outside";

  explicit Launcher(bool release) {
    // Before any use of the app: the busy test fetches PlayState and Shared from it.
    register_managed_states(app);
    if (release) {
      exe = repo = play = dir / "TAVO";
      testing::make_release_package(exe);
    } else {
      repo = dir / "checkout";
      testing::make_checkout(repo);
      exe = repo / "build";
      play = repo / "work" / "play";
      fs::create_directories(exe);
    }
    testing::write_supported_builds(repo);
    // What links inside the tree point at; none of it may be counted or deleted.
    write_size(outside / "keep" / "big.bin", 5000);
    // Large enough to stand out in a sum: a tree of 123 bytes would come to 3123 or 5123 if a link
    // to these were followed.
    write_size(outside / "keep.bin", 3000);
  }
  // Built anew on each call, so a test that stores a config scans with a Site made after the
  // store.
  Site site() const { return Site::at(Install::at(exe), dir / "settings" / "launcher.json"); }
  // ASSERT_TRUE returns from this function only; a failed store marks the test as failed but the
  // caller runs on.
  void store(const Config& config) { ASSERT_TRUE(site().store_config(config)); }
  void expect_outside_intact() const {
    EXPECT_EQ(fs::file_size(outside / "keep" / "big.bin"), 5000u);
    EXPECT_EQ(fs::file_size(outside / "keep.bin"), 3000u);
  }
  // EXPECT instead of ASSERT, since ASSERT needs a function returning void. A failed scan is
  // reported and continues as an empty list.
  std::vector<CleanItem> scan() {
    auto items = clean_scan(app, site());
    EXPECT_TRUE(items) << items.error();
    return items ? *items : std::vector<CleanItem>{};
  }
};

TEST(CleanUp, FreshInstallListsNothingAndAnEmptyRunFreesNothing) {
  Launcher l(true);
  EXPECT_TRUE(l.scan().empty());
  // No ids is a valid request: it succeeds with 0 and is not an error.
  auto freed = clean_run(l.app, l.site(), {});
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(*freed, 0u);
}

TEST(CleanUp, CategoriesAndTheirNameTests) {
  Launcher l(true);
  const fs::path& p = l.play;
  write_size(p / "build" / "obj" / "a.o", 100);
  write_size(p / "build" / "lift" / "sub" / "b.c", 20);
  // The logs that count add up to 1+1+2+3+4+4 = 15. The ending is matched in any case, but it must
  // be the end of the name and have something before it: run.log.1, .log and PYLK_FATAL.TXT.bak
  // stay out.
  write_size(p / "setup" / "run.log", 1);
  write_size(p / "setup" / "old.LOG", 1);
  write_size(p / "setup" / "run.log.1", 1);
  write_size(p / "setup" / ".log", 1);
  write_size(p / "CRASH_report.txt", 2);
  write_size(p / "minidump.DMP", 3);
  write_size(p / "pylk_fatal.txt", 4);
  write_size(p / "PYLK_FATAL.TXT.bak", 4);
  write_size(p / path_from_utf8("PYL\xE2\x84\xAA_FATAL.TXT"), 4);  // a Kelvin sign lowers to k
  // A folder whose name begins like the crash report's; logs takes files, so it must not be
  // listed.
  fs::create_directories(p / "crash");
  // Downloads come to 5+6+7+8 = 26: the streamline archive, the unfinished .part and the two zig
  // archives, one of them under tools/build in upper case. The names fsr.zip and other.zip match
  // nothing and must stay.
  write_size(p / "upscalers" / "streamline-sdk-v2.7.2.zip", 5);
  write_size(p / "upscalers" / "fsr.zip", 5);
  write_size(p / "upscalers" / "dlss.dll.part", 6);
  write_size(p / "zig-linux-x86_64.zip", 7);
  write_size(p / "other.zip", 7);
  write_size(p / "tools" / "build" / "ZIG-windows.ZIP", 8);
  // Save data lies right beside the leftovers, so the match must be narrow: only the slot.work.1
  // folder is offered, while slot1 and the plain file slot.WORK.2 are left alone.
  fs::create_directories(p / "save" / "account" / "slot.work.1");
  write_size(p / "save" / "account" / "slot.work.1" / "data", 9);
  write_size(p / "save" / "account" / "slot.WORK.2", 9);
  write_size(p / "save" / "account" / "slot1", 9);
  write_size(p / "shader_cache" / "c.bin", 10);
  testing::make_symlink(l.outside / "keep.bin", p / "crash-link.txt");  // a link is not a file of ours

  std::vector<CleanItem> items = l.scan();
  EXPECT_EQ(ids(items),
            (std::vector<std::string>{"build", "logs", "downloads", "leftovers", "shaders"}));
  auto items_by_id = by_id(items);
  struct Case {
    const char* id;
    std::vector<fs::path> paths;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"build", {p / "build" / "lift", p / "build" / "obj"}, 120},
      {"logs",
       {p / "setup" / "run.log", p / "setup" / "old.LOG", p / "CRASH_report.txt",
        p / "minidump.DMP", p / "pylk_fatal.txt", p / path_from_utf8("PYL\xE2\x84\xAA_FATAL.TXT")},
       15},
      {"downloads",
       {p / "upscalers" / "streamline-sdk-v2.7.2.zip", p / "upscalers" / "dlss.dll.part",
        p / "tools" / "build" / "ZIG-windows.ZIP", p / "zig-linux-x86_64.zip"},
       26},
      {"leftovers", {p / "save" / "account" / "slot.work.1"}, 9},
      {"shaders", {p / "shader_cache"}, 10},
  };
  for (const auto& k : cases) {
    const CleanItem* item = items_by_id[k.id];
    ASSERT_TRUE(item) << k.id;
    EXPECT_EQ(sorted(item->paths), sorted(k.paths)) << k.id;
    EXPECT_EQ(item->bytes, k.bytes) << k.id;
    EXPECT_FALSE(item->blocked) << k.id;
  }
  // The fixed paths keep the table's order; the display text is one path per line.
  EXPECT_EQ(items_by_id["build"]->path,
            display_path(p / "build" / "lift") + "\n" + display_path(p / "build" / "obj"));
  // An unblocked item still carries the key `blocked`, with null as its value, and the paths go
  // out as one string.
  EXPECT_EQ(compact(to_json(*items_by_id["shaders"])),
            compact(Json{{"id", "shaders"},
                         {"path", display_path(p / "shader_cache")},
                         {"bytes", 10},
                         {"blocked", nullptr}}));
}

TEST(CleanUp, AnEarlierVersionKeptForItsUndoIsNotOffered) {
  Launcher l(true);
  const fs::path& p = l.play;
  write_size(p / "update" / "old" / "tavo-launcher.exe", 11);
  // Returns a copy, as the pointers in `found` end with the local `items`. A category with nothing
  // to offer is missing from the scan, which becomes an empty list here.
  auto downloads = [&l] {
    auto items = l.scan();
    auto found = by_id(items);
    return found.count("downloads") ? found["downloads"]->paths : std::vector<fs::path>{};
  };
  EXPECT_EQ(downloads(), std::vector<fs::path>{p / "update" / "old"});
  // An install whose undo failed keeps its journal: the next start puts update/old back.
  write_size(p / "update" / "install-journal.json", 2);
  // The journal holds two filler bytes and no real record, and still keeps the folder from being
  // offered.
  EXPECT_TRUE(downloads().empty());
}

// A self-update of another launcher holds the update lock: its update/old is what its undo puts
// back, so the scan does not offer it and the run leaves it, until the update has ended.
TEST(CleanUp, ARunningUpdateKeepsItsEarlierVersion) {
  Launcher l(true);
  const fs::path old = l.play / "update" / "old";
  write_size(old / "tavo-launcher.exe", 11);
  write_size(l.play / "zig-linux.zip", 5);
  auto downloads = [&l] {
    auto items = l.scan();
    auto found = by_id(items);
    return found.count("downloads") ? found["downloads"]->paths : std::vector<fs::path>{};
  };
  {
    testing::LockHolder other(update::update_lock(l.site(), l.exe).job);
    ASSERT_EQ(other.answer(), "locked");
    // Only the earlier version is withheld; the rest of the category is still offered.
    EXPECT_EQ(downloads(), std::vector<fs::path>{l.play / "zig-linux.zip"});
    // The run gets an id and no paths, so it must respect the lock itself: it frees the 5 bytes of
    // the archive, not 16.
    auto freed = clean_run(l.app, l.site(), {"downloads"});
    ASSERT_TRUE(freed) << freed.error();
    EXPECT_EQ(*freed, 5u);
    EXPECT_TRUE(fs::exists(old / "tavo-launcher.exe"));
    other.end();
  }
  // With the lock released the folder is offered again, and the 11 bytes freed below are its
  // alone.
  EXPECT_EQ(downloads(), std::vector<fs::path>{old});
  auto freed = clean_run(l.app, l.site(), {"downloads"});
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(*freed, 11u);
  EXPECT_FALSE(fs::exists(old));
}

TEST(CleanUp, RepositoryModeAddsTheBuildFolder) {
  Launcher l(false);
  const fs::path r = l.repo / "tavo" / "build" / "200";
  write_size(r / "obj" / "x.o", 30);
  write_size(l.play / "build" / "obj-zig" / "y.o", 12);
  std::vector<CleanItem> items = l.scan();
  ASSERT_EQ(ids(items), std::vector<std::string>{"build"});
  // Compared unsorted: the play folder's path comes before the repository's. The sum spans both
  // roots, 12 + 30 = 42.
  EXPECT_EQ(items[0].paths, (std::vector<fs::path>{l.play / "build" / "obj-zig", r / "obj"}));
  EXPECT_EQ(items[0].bytes, 42u);
}

TEST(CleanUp, SizesNeverFollowLinks) {
  Launcher l(true);
  const fs::path tree = l.dir / "tree";
  write_size(tree / "a.bin", 100);
  write_size(tree / "deep" / "b.bin", 23);
  TAVO_LINK_OR_SKIP(l.outside / "keep", tree / "deep" / "to-folder");
  TAVO_LINK_OR_SKIP(l.outside / "keep.bin", tree / "to-file");
  TAVO_LINK_OR_SKIP(l.dir / "gone", tree / "dangling");
  EXPECT_EQ(tree_size(tree), 123u);
  // A link counts 0 even when it is the path asked about, and a missing path counts 0 without an
  // error.
  EXPECT_EQ(tree_size(tree / "to-file"), 0u);
  EXPECT_EQ(tree_size(tree / "deep" / "to-folder"), 0u);
  EXPECT_EQ(tree_size(tree / "a.bin"), 100u);
  EXPECT_EQ(tree_size(l.dir / "missing"), 0u);
}

TEST(CleanUp, LinksInsideAreRemovedNeverFollowed) {
  Launcher l(true);
  const fs::path obj = l.play / "build" / "obj";
  write_size(obj / "a.o", 100);
  write_size(obj / "nested" / "b.o", 50);
  TAVO_LINK_OR_SKIP(l.outside / "keep", obj / "nested" / "junction");
  TAVO_LINK_OR_SKIP(l.outside / "keep.bin", obj / "file-link");
  // A category path that is itself a link: the link goes, its target stays.
  fs::create_directories(l.play / "user");
  TAVO_LINK_OR_SKIP(l.outside / "keep", l.play / "user" / "cache");
  write_size(l.play / "shader_cache" / "s.bin", 7);

  std::vector<CleanItem> items = l.scan();
  const CleanItem* shaders = by_id(items)["shaders"];
  ASSERT_TRUE(shaders);
  // The linked cache is offered beside shader_cache although it adds no bytes, so that the run
  // removes the link.
  EXPECT_EQ(shaders->paths.size(), 2u);
  EXPECT_EQ(shaders->bytes, 7u);

  auto freed = clean_run(l.app, l.site(), {"shaders", "build", "build"});
  ASSERT_TRUE(freed) << freed.error();
  // 100 + 50 + 7: the links add nothing, and `build` named twice is counted once.
  EXPECT_EQ(*freed, 157u);
  // symlink_status looks at the name itself, so a link left behind would show even if its target
  // were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(obj)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(l.play / "user" / "cache")));
  EXPECT_FALSE(fs::exists(l.play / "shader_cache"));
  l.expect_outside_intact();
  EXPECT_TRUE(l.scan().empty());
}

TEST(CleanUp, UnpackFolderHoldingTheChosenDumpIsBlocked) {
  Launcher l(true);
  const fs::path unpack = l.play / "nup_dump";
  testing::write_dump_root(unpack / "base");
  testing::write_text(unpack / ".nup_done", "marker");
  write_size(l.play / "minidump.dmp", 5);
  Config config;
  config.dump_dir = unpack.string();
  l.store(config);

  std::vector<CleanItem> items = l.scan();
  const CleanItem* nup = by_id(items)["nup"];
  ASSERT_TRUE(nup);
  EXPECT_EQ(nup->blocked, std::optional<std::string>("the game's data is read from this folder"));
  // A blocked category still reports its size.
  EXPECT_GT(nup->bytes, 7u * 0x100);

  // An error here does not mean that nothing was deleted: the blocked category fails the run, with
  // its id before the reason, and the freed count of the other one is not returned.
  auto run = clean_run(l.app, l.site(), {"logs", "nup"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "nup: the game's data is read from this folder");
  EXPECT_TRUE(fs::exists(unpack / "base" / "exefs" / "main"));
  EXPECT_FALSE(fs::exists(l.play / "minidump.dmp"));  // the other ticked category is still cleaned
}

TEST(CleanUp, ProtectedFolderReachedThroughALinkStillBlocks) {
  Launcher l(true);
  // The unpack folder is a link; the play folder's romfs lies inside its target.
  testing::write_dump_root(l.dir / "real-unpack" / "base");
  TAVO_LINK_OR_SKIP(l.dir / "real-unpack" / "base" / "romfs", l.play / "romfs");
  // By name, play/romfs is not below play/nup_dump. Only with both links resolved does it lie in
  // real-unpack, so a check on the written paths would miss it.
  TAVO_LINK_OR_SKIP(l.dir / "real-unpack", l.play / "nup_dump");
  std::vector<CleanItem> items = l.scan();
  const CleanItem* nup = by_id(items)["nup"];
  ASSERT_TRUE(nup);
  EXPECT_TRUE(nup->blocked);
}

TEST(CleanUp, UnpackFolderBesideTheDumpIsDeletedWhole) {
  Launcher l(true);
  testing::write_dump_root(l.dir / "dump");
  testing::write_dump_root(l.dir / "dump-copy");
  // A dump whose name begins like the unpack folder's is not inside it.
  Config config;
  config.dump_dir = (l.dir / "unpack-old").string();
  config.unpack_dir = (l.dir / "unpack").string();
  testing::write_dump_root(l.dir / "unpack-old");
  l.store(config);
  // What is deleted is the tavo-nup folder inside the configured unpack folder, not the configured
  // folder itself.
  const fs::path unpack = l.dir / "unpack" / "tavo-nup";
  testing::write_dump_root(unpack / "base");
  testing::make_symlink(l.outside / "keep", unpack / "base" / "romfs" / "link");  // where this system can

  std::vector<CleanItem> items = l.scan();
  const CleanItem* nup = by_id(items)["nup"];
  ASSERT_TRUE(nup);
  EXPECT_FALSE(nup->blocked);
  auto freed = clean_run(l.app, l.site(), {"nup"});
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(*freed, nup->bytes);
  EXPECT_FALSE(fs::exists(unpack));
  EXPECT_TRUE(fs::exists(l.dir / "unpack-old" / "exefs" / "main"));
  l.expect_outside_intact();
}

TEST(CleanUp, BusyGuardRefusesAndDeletesNothing) {
  Launcher l(true);
  write_size(l.play / "build" / "obj" / "a.o", 100);
  struct Case {
    bool game;
    const char* error;
  };
  // Each round sets both states, so the running game of the first round is cleared before the
  // second expects the build's message.
  for (const Case& k :
       {Case{true, "Close the game first."}, Case{false, "Wait until the build has finished."}}) {
    auto play = l.app.state<PlayState>();
    auto setup = l.app.state<Shared>();
    {
      // Held only for this block, so that clean_run is free to take the same mutex.
      std::lock_guard lock(play->mutex);
      play->status.state = k.game ? "running" : "exited";
    }
    {
      std::lock_guard lock(setup->status_mutex);
      setup->status.state = k.game ? "" : "running";
    }
    auto run = clean_run(l.app, l.site(), {"build"});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), k.error);
    EXPECT_TRUE(fs::exists(l.play / "build" / "obj" / "a.o"));
  }
}

TEST(CleanUp, RepositoryNotFound) {
  Launcher l(false);
  Config config;
  config.repo_dir = (l.dir / "nowhere").string();
  l.store(config);
  // A configured repository that does not exist is an error for scan and run alike, not an empty
  // list.
  auto scan = clean_scan(l.app, l.site());
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error(), kRepoNotFound);
  auto run = clean_run(l.app, l.site(), {"build"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), kRepoNotFound);
}

#ifndef _WIN32
// A file system mounted inside a category, where this machine lets the test mount one.
class MountedInside {
 public:
  explicit MountedInside(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = run({"mount", "-t", "tmpfs", "tavo-test", at.string()}) == 0;
  }
  // Unmounts only what this object mounted. Declare it after the Launcher, so that it is destroyed
  // first and the temporary folder is removed without a mount in it.
  ~MountedInside() {
    if (mounted_) run({"umount", at_.string()});
  }
  bool mounted() const { return mounted_; }

 private:
  // Gives -1 when the program cannot be started, which the constructor treats like a refused
  // mount.
  static int run(std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.program = argv.front();
    spec.args.assign(argv.begin() + 1, argv.end());
    spec.out = spec.err = platform::Stdio::null;
    auto child = platform::start_process(spec);
    return child ? child->wait() : -1;
  }
  fs::path at_;
  bool mounted_ = false;
};

TEST(CleanUp, AnotherFileSystemInsideIsNeitherCountedNorEntered) {
  Launcher l(true);
  const fs::path obj = l.play / "build" / "obj";
  write_size(obj / "a.o", 100);
  MountedInside mount(obj / "mnt");
  if (!mount.mounted()) GTEST_SKIP() << "this machine does not let the test mount a file system";
  write_size(obj / "mnt" / "other.bin", 4000);

  std::vector<CleanItem> items = l.scan();
  ASSERT_EQ(ids(items), std::vector<std::string>{"build"});
  EXPECT_EQ(items[0].bytes, 100u);
  auto run = clean_run(l.app, l.site(), {"build"});
  // The mount point cannot be removed, so obj stays and the run fails, yet a.o is already gone: a
  // failed run may have deleted part of a category.
  ASSERT_FALSE(run);
  // rfind from position 0 tests for a prefix; the system's reason after the colon is left open.
  EXPECT_EQ(run.error().rfind("cannot remove " + obj.string() + ": ", 0), 0u) << run.error();
  EXPECT_FALSE(fs::exists(obj / "a.o"));
  EXPECT_EQ(fs::file_size(obj / "mnt" / "other.bin"), 4000u);
}
#endif

TEST(TreeRemoval, FolderSwappedForALinkIsNotFollowed) {
  TempDir dir;
  write_size(dir / "target" / "keep.bin", 10);
  TAVO_LINK_OR_SKIP(dir / "target", dir / "link");
  // Removing a tree by a name that is a link refuses: the link is not a folder of ours.
  EXPECT_FALSE(platform::remove_tree(dir / "link"));
  EXPECT_TRUE(fs::exists(dir / "target" / "keep.bin"));
  // remove_link takes the name away and leaves the target, the counterpart to remove_tree, which
  // refuses a link.
  EXPECT_TRUE(platform::remove_link(dir / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_TRUE(fs::exists(dir / "target" / "keep.bin"));
}

}  // namespace
}  // namespace tavo::setup
