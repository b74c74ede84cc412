/*
 * Builds packages with NupWriter, unpacks them with unpack_nup and compares the resulting folder,
 * the error text and the calls made to the hooks. The fixture's hooks record progress, space and
 * clearing calls and give back answers a test can set beforehand, which shows how far an unpack
 * got before it stopped. Damaged packages are made by writing a good one first and then
 * overwriting fields at positions taken from the Layout that write() returns. A planted old file
 * serves as the witness for whether the unpack folder was cleared.
 */
#include "nup/unpacker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "nup/nup_writer.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace tavo::nup {
namespace {

using testing::Layout;
using testing::NupWriter;
using testing::Store;
using testing::kNone;

constexpr uint64_t kGiB = 1ull << 30;

std::string pattern(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  std::minstd_rand rng(seed);
  // Of every 61 bytes, 40 are letters from a to w and 21 are the low bytes of random numbers, so
  // the data shrinks under zstd but not to almost nothing. The generator's sequence is fixed by
  // the standard, so a seed gives the same bytes on each run.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 61 < 40 ? 'a' + i % 23 : rng());
  return out;
}

// The sample package: a base game, an update (version 65536) and an add-on (title 0x1A).
// Record numbers below are fixed by the order of building.
namespace sample {
// Folders count from 0 as they are made: base 0, its exefs 1, its romfs 2, data 3. Adding a folder
// earlier in build() shifts these numbers and sends the patches to the wrong record.
constexpr uint32_t kBaseExefs = 1, kData = 3;
// Counted apart from the folders: main 0, sdk 1, big.bin 2, empty 3, movie.bin 4.
constexpr uint32_t kMain = 0, kBig = 2, kMovie = 4;  // files: zstd, stored, zstd in frames
// Both big files are a few bytes longer than a whole number of MiB, so the last piece of a copy in
// even blocks is a short one.
const std::string kBigBytes = pattern(3 * (1 << 20) + 17, 1);
const std::string kMovieBytes = pattern(2 * (1 << 20) + 5, 2);
const std::array<uint8_t, 16> kId = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

void build(NupWriter& w) {
  w.package_id(kId);
  uint32_t root = w.folder("base");
  uint32_t exefs = w.nested(root, "exefs");
  uint32_t romfs = w.nested(root, "romfs");
  w.file(exefs, "main", "MAIN MODULE", Store::zstd);
  w.file(exefs, "sdk", "SDK", Store::stored);
  uint32_t data = w.nested(romfs, "data");
  w.file(data, "big.bin", kBigBytes, Store::stored);
  // A file without data and, below, a folder without entries must still appear in the output,
  // though neither has anything to copy.
  w.file(data, "empty", "", Store::stored);
  w.nested(romfs, "nothing");
  w.file(romfs, "movie.bin", kMovieBytes, Store::zstd, 700000);
  uint32_t update = w.folder("update");
  uint32_t update_exefs = w.nested(update, "exefs");
  w.file(update_exefs, "main", "UPDATED MAIN", Store::zstd);
  uint32_t dlc = w.folder("dlc");
  uint32_t dlc_romfs = w.nested(dlc, "romfs");
  w.file(dlc_romfs, "dlc.bin", "DLC", Store::stored);
  // The order of these calls numbers the contents: base 0, update 1, add-on 2. The damage cases
  // address the content records by these numbers.
  w.content(Kind::base, 0x0100ABCD00000000, 0, root, exefs, romfs);
  w.content(Kind::update, 0x0100ABCD00000800, 65536, update, update_exefs, kNone);
  w.content(Kind::addon, 0x1A, 0, dlc, kNone, dlc_romfs);
  w.pad_strings(4);
}

std::map<std::string, std::string> expected() {
  // Folders are listed as well, so a missing or an extra one fails the comparison. The update and
  // the add-on lose their own root names: "update" becomes updates/ plus the version in decimal,
  // and the add-on's folder is its title in 16 hex digits, 0x1A giving 000000000000001A.
  return {{"base", "<dir>"},
          {"base/exefs", "<dir>"},
          {"base/exefs/main", "MAIN MODULE"},
          {"base/exefs/sdk", "SDK"},
          {"base/romfs", "<dir>"},
          {"base/romfs/data", "<dir>"},
          {"base/romfs/data/big.bin", kBigBytes},
          {"base/romfs/data/empty", ""},
          {"base/romfs/nothing", "<dir>"},
          {"base/romfs/movie.bin", kMovieBytes},
          {"updates", "<dir>"},
          {"updates/65536", "<dir>"},
          {"updates/65536/exefs", "<dir>"},
          {"updates/65536/exefs/main", "UPDATED MAIN"},
          {"dlc", "<dir>"},
          {"dlc/000000000000001A", "<dir>"},
          {"dlc/000000000000001A/romfs", "<dir>"},
          {"dlc/000000000000001A/romfs/dlc.bin", "DLC"}};
}
}  // namespace sample

// Every file and folder below a folder, folders as "<dir>", the marker left out.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& entry : fs::recursive_directory_iterator(dir)) {
    // generic_string() puts forward slashes in the keys on every platform, to match those in
    // expected().
    std::string rel = entry.path().lexically_relative(dir).generic_string();
    if (rel != ".nup_done") out[rel] = entry.is_directory() ? "<dir>" : testing::read_whole(entry.path());
  }
  return out;
}

uint64_t u64_at(const fs::path& file, uint64_t offset) {
  std::string bytes = testing::read_whole(file).substr(offset, 8);
  uint64_t v = 0;
  // Lowest byte first in the file, so the loop starts from the last one: 01 02 and six zeros give
  // 0x0201. The cast stops bytes from 0x80 up from being sign-extended over the rest. Eight bytes
  // must be left after the offset.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

class NupUnpack : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = root_ / "game.nup";
    // The parent "out" is not created here, so unpacking has to make the missing folders itself.
    unpack_ = root_ / "out" / "tavo-nup";
  }

  Layout write(const std::function<void(NupWriter&)>& build) {
    // Writes to wherever package_ points at the time of the call, so a test that moves the package
    // sets package_ first and sees to it that the folder exists.
    NupWriter w(package_);
    build(w);
    return w.finish();
  }

  UnpackHooks hooks() {
    // The hooks hold a pointer to the fixture and write into its fields, so they must not be used
    // after the test has ended.
    UnpackHooks h;
    h.progress = [this](const NupProgress& p) {
      // The marker is written last, after the final event.
      if (p.file.empty()) marker_at_last_event_ = fs::exists(unpack_ / ".nup_done");
      events_.push_back(p);
    };
    h.check_space = [this](const fs::path& folder, uint64_t need, std::string_view job) -> Status {
      // Records the call before answering, so a refused request is still seen by the test.
      space_calls_.push_back({folder, need, std::string(job)});
      return space_answer_;
    };
    h.before_clear = [this]() -> Status {
      // Counted even when the answer is a refusal. A count of 0 therefore means that the unpack
      // ended or was skipped before it got as far as clearing.
      ++clear_calls_;
      return clear_answer_;
    };
    return h;
  }

  Result<fs::path> run() { return unpack_nup(package_, unpack_, hooks()); }

  void plant_old_files() {
    fs::create_directories(unpack_ / "base");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // an unpack looks at it.
    std::ofstream(unpack_ / "base" / "old.txt") << "old";
  }
  bool old_files_present() const { return fs::exists(unpack_ / "base" / "old.txt"); }

  struct SpaceCall {
    fs::path folder;
    uint64_t need;
    std::string job;
  };

  tavo::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
  fs::path package_, unpack_;
  std::vector<NupProgress> events_;
  std::vector<SpaceCall> space_calls_;
  // Left at its default this lets the unpack go on; a test assigns fail(...) to make the hook
  // refuse. The same holds for clear_answer_.
  Status space_answer_;
  Status clear_answer_;
  int clear_calls_ = 0;
  // Starts as true so that the first test also fails if no final event with an empty file name
  // ever arrives.
  bool marker_at_last_event_ = true;
};

TEST_F(NupUnpack, UnpacksTheDumpLayoutAndWritesTheMarkerLast) {
  Layout layout = write(sample::build);
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, unpack_);
  EXPECT_EQ(snapshot(unpack_), sample::expected());
  // The marker is the package id in lower-case hex, the length of the package file and, for this
  // sample, "dlc", joined by colons.
  EXPECT_EQ(testing::read_whole(unpack_ / ".nup_done"),
            "00112233445566778899aabbccddeeff:" + std::to_string(layout.file_size) + ":dlc");

  // Unpacked sizes, not stored ones: "MAIN MODULE" is 11 bytes, "SDK" 3, "UPDATED MAIN" 12 and
  // "DLC" 3. The empty file adds nothing.
  const uint64_t total = 11 + 3 + sample::kBigBytes.size() + sample::kMovieBytes.size() + 12 + 3;
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().done, total);
  EXPECT_EQ(events_.back().total, total);
  EXPECT_EQ(events_.back().file, "");
  EXPECT_FALSE(marker_at_last_event_);
  // The first file's event is skipped (nothing is unpacked yet); the big ones pass.
  EXPECT_NE(events_.front().file, "main");
  // The count of bytes done may stand still between two events but must not go back.
  for (size_t i = 1; i < events_.size(); ++i) EXPECT_LE(events_[i - 1].done, events_[i].done);
  EXPECT_LE(events_.size(), 102u);

  ASSERT_EQ(space_calls_.size(), 1u);
  EXPECT_EQ(space_calls_[0].folder, unpack_);
  // The sample is a few MiB long, so the lower bound of 1 GiB applies rather than a share of its
  // length.
  EXPECT_EQ(space_calls_[0].need, kGiB);
  EXPECT_EQ(space_calls_[0].job, "unpacking the .nup");
  EXPECT_EQ(clear_calls_, 1);
}

TEST_F(NupUnpack, SamePackageAgainIsReusedAtOnce) {
  write(sample::build);
  ASSERT_TRUE(run());
  // Added after the first unpack, so it survives the second run just when the folder is not
  // cleared.
  std::ofstream(unpack_ / "base" / "kept.txt") << "kept";
  // The recorders still hold the first run's calls; without this reset the checks below would say
  // nothing about the second.
  events_.clear();
  space_calls_.clear();
  clear_calls_ = 0;

  auto again = run();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, unpack_);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(space_calls_.empty());
  EXPECT_EQ(clear_calls_, 0);
  EXPECT_TRUE(fs::exists(unpack_ / "base" / "kept.txt"));
}

TEST_F(NupUnpack, MarkerOfAnotherPackageUnpacksAgainWithoutSpaceTest) {
  write(sample::build);
  plant_old_files();
  // Another id and another length, so the package is unpacked afresh. The presence of a marker is
  // nevertheless enough to skip the space test.
  std::ofstream(unpack_ / ".nup_done") << "ffffffffffffffffffffffffffffffff:1\n";
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(space_calls_.empty());
  EXPECT_FALSE(old_files_present());
  EXPECT_EQ(snapshot(unpack_), sample::expected());
}

TEST_F(NupUnpack, MarkerIsComparedTrimmed) {
  Layout layout = write(sample::build);
  plant_old_files();
  // The right marker with spaces in front and a line end behind. The planted file stays, which
  // shows that the marker alone decides on reuse: the rest of the sample is not in the folder at
  // all.
  std::ofstream(unpack_ / ".nup_done")
      << "  00112233445566778899aabbccddeeff:" << layout.file_size << ":dlc\r\n";
  ASSERT_TRUE(run());
  EXPECT_TRUE(old_files_present());
}

TEST_F(NupUnpack, SpaceRefusalEndsBeforeAnythingIsTouched) {
  write(sample::build);
  plant_old_files();
  space_answer_ = fail("Not enough disk space.");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not enough disk space.");
  EXPECT_TRUE(old_files_present());
  // The space test comes before before_clear, so a refusal there means that the second hook is not
  // asked.
  EXPECT_EQ(clear_calls_, 0);
}

TEST_F(NupUnpack, BusyRefusalBeforeClearingDeletesNothing) {
  write(sample::build);
  plant_old_files();
  // This refusal comes last before the deletion, once the space test has passed, and must still
  // leave the old files alone.
  clear_answer_ = fail("Close the game first.");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Close the game first.");
  EXPECT_TRUE(old_files_present());
}

TEST_F(NupUnpack, PackageInsideTheUnpackFolderIsRefusedBeforeClearing) {
  plant_old_files();
  const std::string refusal =
      "The .nup package lies inside the unpack folder, which is emptied before unpacking. "
      "Move the package somewhere else first.";
  // plant_old_files() has already made this folder; without it the writer would have nowhere to
  // put the package.
  package_ = unpack_ / "base" / "game.nup";
  write(sample::build);
  // The second name reaches the same file through "..", and the link below through another folder
  // altogether. Comparing the paths as text would miss both, and the package would be deleted
  // along with the old files.
  std::vector<fs::path> names = {package_, unpack_ / ".." / "tavo-nup" / "base" / "game.nup"};
  std::error_code ec;
  fs::create_directories(root_ / "links");
  // With an error code given, a system that forbids links does not throw, and the test goes on
  // with the two plain names.
  fs::create_symlink(package_, root_ / "links" / "game.nup", ec);
  if (!ec) names.push_back(root_ / "links" / "game.nup");  // links need rights on some systems
  for (const fs::path& named : names) {
    auto result = unpack_nup(named, unpack_, hooks());
    ASSERT_FALSE(result) << named;
    EXPECT_EQ(result.error(), refusal);
    EXPECT_TRUE(fs::exists(package_));
    EXPECT_TRUE(old_files_present());
  }
  // The place of the package is checked before the space, so the hook has not been called for any
  // of the names.
  EXPECT_TRUE(space_calls_.empty());

  // A sibling whose name merely starts the same is not inside.
  package_ = root_ / "out" / "tavo-nup-packages" / "game.nup";
  fs::create_directories(package_.parent_path());
  write(sample::build);
  EXPECT_TRUE(run());
}

TEST_F(NupUnpack, SpaceNeedFollowsThePackageLength) {
  // A length that cannot be read counts as 40 GiB, the cautious guess.
  EXPECT_EQ(nup_space_needed(root_ / "missing.nup"), 40 * kGiB);
  std::ofstream(package_) << "x";
  EXPECT_EQ(nup_space_needed(package_), kGiB);
  fs::resize_file(package_, kGiB);  // sparse
  // The length plus 15 percent, divided before it is multiplied: 1073741824 / 100 is 10737418,
  // times 115 is 1234803070. Multiplying first would give 1234803097 and fail the comparison.
  EXPECT_EQ(nup_space_needed(package_), kGiB / 100 * 115);
}

TEST_F(NupUnpack, MissingPackageCannotBeOpened) {
  auto result = run();
  ASSERT_FALSE(result);
  // rfind with position 0 tests for a prefix; the system's own wording after it differs between
  // platforms and is left open.
  EXPECT_EQ(result.error().rfind("cannot open " + platform::path_text(package_) + ": ", 0), 0u) << result.error();
  // Error 2 means a missing file on both POSIX systems and Windows, so one number serves for both.
  EXPECT_NE(result.error().find("(os error 2)"), std::string::npos) << result.error();
}

// Damage made to a package, and the message it must end the unpack with. Damage found in the
// table of contents or the trees leaves the unpack folder as it was; damage found in the
// data can only show once unpacking has begun.
struct Damage {
  const char* what;
  std::function<void(NupWriter&)> build;  // none: the sample
  // Applied to the finished file, with the positions in the Layout; left empty where the build
  // alone makes the damage.
  std::function<void(const fs::path&, const Layout&)> patch;
  std::string message;
  // Tells whether the old files are expected to be gone: true means that the folder had already
  // been cleared when the damage came to light.
  bool found_in_data = false;
};

// A base game whose exefs tree the case fills.
uint32_t base_exefs(NupWriter& w) {
  uint32_t root = w.folder("root");
  uint32_t exefs = w.nested(root, "exefs");
  // The content record refers to its folders by number, so it can be written before the caller
  // fills exefs. In a new package root is 0 and exefs is 1.
  w.content(Kind::base, 0x0100000000000000, 0, root, exefs, kNone);
  return exefs;
}

void patch_toc_field(const fs::path& p, const Layout& l, uint64_t field, uint64_t value) {
  // The field is counted from the start of the table of contents, not of the file: 24 is the
  // offset of the string table and 32 its size.
  testing::patch_u64(p, l.toc_offset + field, value);
}

const std::vector<Damage>& damages() {
  using testing::patch;
  using testing::patch_u32;
  using testing::patch_u64;
  using testing::patch_u8;
  // Built once, on the first call. An empty build stands for the sample package, an empty patch
  // for a file left as it was written.
  static const std::vector<Damage> cases = {
      {"wrong magic", {}, [](auto& p, auto&) { patch(p, 0, "NUP\x02"); },
       "This is not a .nup package (wrong header)."},
      {"feature flags", {}, [](auto& p, auto&) { patch_u32(p, 76, 1); },
       "This .nup uses features this launcher does not know."},
      {"cut short by a failed download", {},
       [](auto& p, auto& l) { fs::resize_file(p, l.file_size - 10); },
       "The .nup file is damaged or incomplete (size mismatch)."},
      {"toc above 1 GiB", {}, [](auto& p, auto&) { patch_u64(p, 16, kGiB + 1); },
       "The .nup file is damaged or incomplete (size mismatch)."},
      {"toc offset overflows", {}, [](auto& p, auto&) { patch_u64(p, 8, UINT64_MAX - 2); },
       "The .nup file is damaged or incomplete (size mismatch)."},
      {"toc beyond the file", {}, [](auto& p, auto& l) { patch_u64(p, 16, l.toc_size + 1); },
       "The .nup file is damaged or incomplete (size mismatch)."},
      {"toc of 3 bytes", {}, [](auto& p, auto&) { patch_u64(p, 16, 3); },
       "The .nup table of contents is invalid."},
      {"toc magic", {}, [](auto& p, auto& l) { patch(p, l.toc_offset, "TOC\x02"); },
       "The .nup table of contents is invalid."},
      {"toc ends within the counts", {}, [](auto& p, auto&) { patch_u64(p, 16, 30); },
       "The .nup file is truncated."},
      {"string table beyond the toc", {},
       [](auto& p, auto& l) { patch_toc_field(p, l, 32, l.toc_size); },
       "The .nup string table is out of bounds."},
      {"string table size saturates", {},
       [](auto& p, auto& l) { patch_toc_field(p, l, 32, UINT64_MAX); },
       "The .nup string table is out of bounds."},
      {"content of a kind this launcher does not know", {},
       [](auto& p, auto& l) { patch_u8(p, l.content_record(2) + 24, 9); },
       "This .nup uses features this launcher does not know."},
      {"no contents at all", [](NupWriter&) {}, {}, "This .nup has no base game or update in it."},
      {"add-ons only",
       [](NupWriter& w) {
         uint32_t root = w.folder("dlc");
         // The tree itself is sound, so the refusal can come from nothing but the missing base
         // game or update.
         uint32_t romfs = w.nested(root, "romfs");
         w.file(romfs, "dlc.bin", "DLC");
         w.content(Kind::addon, 0x1A, 0, root, kNone, romfs);
       },
       {}, "This .nup has no base game or update in it."},
      {"a file name of 256 bytes",
       [](NupWriter& w) { w.file(base_exefs(w), std::string(256, 'n'), "x"); },
       {},
       "The .nup contains a name longer than a file system allows (256 bytes): \"" + std::string(48, 'n') + "\"..."},
      {"a folder name of 300 bytes",
       [](NupWriter& w) { w.file(w.nested(base_exefs(w), std::string(300, 'd')), "main", "x"); },
       {},
       "The .nup contains a name longer than a file system allows (300 bytes): \"" + std::string(48, 'd') + "\"..."},
      {"content count 0xFFFFFFFF", {},
       [](auto& p, auto& l) { patch_u32(p, l.toc_offset + 4, 0xFFFFFFFF); },
       "The .nup file is truncated."},
      {"folder name outside the strings", {},
       [](auto& p, auto& l) { patch_u32(p, l.folder_record(2), 0xFFFFFFF0); },
       "A name in the .nup is out of bounds."},
      {"file name longer than the strings", {},
       [](auto& p, auto& l) { patch_u32(p, l.file_record(1) + 4, 0x10000); },
       "A name in the .nup is out of bounds."},
      {"string table offset not a multiple of 4", {},
       [](auto& p, auto& l) {
         uint64_t s = l.strings() - l.toc_offset;
         patch_toc_field(p, l, 24, s + 2);
         // The size shrinks by the 2 bytes the start has moved, so the table still ends where the
         // contents end. Otherwise the bounds check would answer first with its own message.
         patch_toc_field(p, l, 32, l.toc_size - s - 2);
       },
       "The .nup table of contents is invalid."},
      {"string table before the end of the file records", {},
       [](auto& p, auto& l) {
         uint64_t e = l.child_list() - l.toc_offset;
         // Starts the strings 4 bytes too early, over the records in front of them. The offset
         // keeps its alignment and the size grows by 4 to keep the end in place, so the overlap is
         // the one thing wrong.
         patch_toc_field(p, l, 24, e - 4);
         patch_toc_field(p, l, 32, l.toc_size - e + 4);
       },
       "The .nup table of contents is invalid."},
      {"root folder beyond the folders", {},
       [](auto& p, auto& l) { patch_u32(p, l.content_record(1) + 8, static_cast<uint32_t>(l.folders)); },
       "The .nup package tree is invalid."},
      {"exefs folder beyond the folders", {},
       [](auto& p, auto& l) { patch_u32(p, l.content_record(0) + 12, static_cast<uint32_t>(l.folders + 5)); },
       "The .nup package tree is invalid."},
      {"folder lists itself",
       [](NupWriter& w) {
         uint32_t exefs = base_exefs(w);
         uint32_t self = w.nested(exefs, "self");
         // A cycle of one folder. The walk goes down into it until the depth limit ends it, hence
         // the message about depth.
         w.link(self, self);
       },
       {}, "The .nup folder tree is too deep."},
      {"branching cycle",
       [](NupWriter& w) {
         // Walked naively, 65 levels of three-way branching would never end.
         uint32_t exefs = base_exefs(w);
         // The chain a, b, c gets nine further links, from each of the three to all three. The
         // walk must give up at the first branch that is too deep instead of trying the others.
         uint32_t a = w.nested(exefs, "a"), b = w.nested(a, "b"), c = w.nested(b, "c");
         for (uint32_t from : {a, b, c})
           for (uint32_t to : {a, b, c}) w.link(from, to);
       },
       {}, "The .nup folder tree is too deep."},
      {"folder shared within one tree",
       [](NupWriter& w) {
         uint32_t exefs = base_exefs(w);
         uint32_t a = w.nested(exefs, "a"), b = w.nested(exefs, "b");
         uint32_t shared = w.nested(a, "shared");
         // No cycle and no great depth, but the folder is reached twice within one tree, through a
         // and through b, and that is refused with a message of its own. Two contents may share a
         // tree, as a later test shows.
         w.link(b, shared);
       },
       {}, "The .nup package tree is invalid."},
      {"66 levels",
       [](NupWriter& w) {
         uint32_t at = base_exefs(w);
         // exefs is the first level and the 65 folders below it make 66, one more than is allowed.
         // The test of deep trees uses 64 and passes.
         for (int i = 0; i < 65; ++i) at = w.nested(at, "d");
       },
       {}, "The .nup folder tree is too deep."},
      {"listing beyond the child list", {},
       [](auto& p, auto& l) { patch_u32(p, l.folder_record(sample::kData) + 8, 0xFFFFFF00); },
       "The .nup folder listing is out of bounds."},
      {"listing saturates at the end", {},
       [](auto& p, auto& l) { patch_u32(p, l.folder_record(sample::kData) + 12, 0xFFFFFFFF); },
       "The .nup folder listing is out of bounds."},
      {"child names no file", [](NupWriter& w) { w.raw_child(base_exefs(w), 0xFFFFFFF0); }, {},
       "The .nup refers to a file that does not exist."},
      {"data beyond the package", {},
       [](auto& p, auto& l) { patch_u64(p, l.file_record(sample::kBig) + 16, l.file_size - 10); },
       "big.bin points outside the .nup file."},
      {"data offset plus size overflows", {},
       [](auto& p, auto& l) { patch_u64(p, l.file_record(sample::kBig) + 24, UINT64_MAX - 100); },
       "big.bin points outside the .nup file."},
      {"unknown method", {}, [](auto& p, auto& l) { patch_u8(p, l.file_record(sample::kMain) + 64, 7); },
       "main uses an unknown compression (7)."},
      {"stored size below the size", {},
       [](auto& p, auto& l) {
         // Offset 8 of a file record holds the unpacked size and 24 the stored one. For a file
         // stored as it is the two must agree, so a difference of 1 shows in the table, before
         // anything is cleared.
         patch_u64(p, l.file_record(sample::kBig) + 8, sample::kBigBytes.size() + 1);
       },
       "big.bin has the wrong size after unpacking."},
      {"zstd data damaged", {},
       [](auto& p, auto& l) { patch(p, u64_at(p, l.file_record(sample::kMain) + 16), "XXXX"); },
       "main could not be decompressed: Unknown frame descriptor", true},
      {"last zstd frame cut short", {},
       [](auto& p, auto& l) {
         uint64_t stored = u64_at(p, l.file_record(sample::kMovie) + 24);
         // Shortens the stored size in the record, not the file, so the check of the package
         // length still passes and the decompressor runs out of input inside the last frame.
         patch_u64(p, l.file_record(sample::kMovie) + 24, stored - 5);
       },
       "movie.bin could not be decompressed: incomplete frame", true},
      {"zstd data longer than the size", {},
       [](auto& p, auto& l) {
         // One byte less than the frames yield. How much they yield is known only by decompressing
         // them, so the old files are gone by then.
         patch_u64(p, l.file_record(sample::kMovie) + 8, sample::kMovieBytes.size() - 1);
       },
       "movie.bin has the wrong size after unpacking.", true},
      {"zstd data shorter than the size", {},
       [](auto& p, auto& l) {
         // The opposite case: the data ends properly but one byte short of the declared size.
         patch_u64(p, l.file_record(sample::kMovie) + 8, sample::kMovieBytes.size() + 1);
       },
       "movie.bin has the wrong size after unpacking.", true},
  };
  return cases;
}

TEST_F(NupUnpack, EachDamageEndsWithItsMessage) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    // Starts every case from the same state. A case found in the data leaves a half-filled folder
    // behind, which must not reach the next one.
    fs::remove_all(unpack_);
    plant_old_files();
    // Needs to come before the patch, which takes its positions from this layout.
    Layout layout = write(d.build ? d.build : sample::build);
    if (d.patch) d.patch(package_, layout);
    auto started = std::chrono::steady_clock::now();
    auto result = run();
    // The bound catches a walk of the cyclic trees that tries every path; an ordinary refusal
    // takes a small part of it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    if (result) {
      ADD_FAILURE() << "unpacked";
      // There is no error to read after a success, so the remaining checks are passed over and the
      // next case still runs.
      continue;
    }
    EXPECT_EQ(result.error(), d.message);
    EXPECT_EQ(old_files_present(), !d.found_in_data);
    // Holds for both kinds of damage: an unpack that broke off must not look like a finished one
    // to the next run.
    EXPECT_FALSE(fs::exists(unpack_ / ".nup_done"));
  }
}

TEST_F(NupUnpack, TooSmallFile) {
  // The bytes are no valid header either, so the message shows that the length is checked before
  // the header.
  std::ofstream(package_) << std::string(100, 'N');
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "This file is too small to be a .nup package.");
}

TEST_F(NupUnpack, UnsafeNamesAreRefusedForFilesAndFolders) {
  // The length of 3 keeps the NUL and the y behind it; without it the name would be a plain "x"
  // and pass.
  for (const std::string& name : {std::string(".."), std::string("a/b"), std::string("x\0y", 3)}) {
    for (bool as_folder : {false, true}) {
      SCOPED_TRACE(name);
      // Planted anew for each round, so the check at the end speaks for this name alone.
      plant_old_files();
      write([&](NupWriter& w) {
        uint32_t exefs = base_exefs(w);
        if (as_folder)
          w.nested(exefs, name);
        else
          w.file(exefs, name, "x");
      });
      auto result = run();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "The .nup contains an unsafe file name: " + quoted_name(name));
      EXPECT_TRUE(old_files_present());
    }
  }
}

TEST_F(NupUnpack, ANameOfAFileSystemsLengthUnpacks) {
  // The longest name allowed; the damage cases cover 256 bytes, one more.
  const std::string longest(255, 'n');
  write([&](NupWriter& w) { w.file(base_exefs(w), longest, "x"); });
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_whole(unpack_ / "base" / "exefs" / longest), "x");
}

TEST_F(NupUnpack, ZstdOutputStopsAtTheDeclaredSize) {
  Layout layout = write(sample::build);
  const uint64_t declared = 1000;
  // The frames still hold over 2 MiB while the record promises 1000 bytes.
  testing::patch_u64(package_, layout.file_record(sample::kMovie) + 8, declared);
  ASSERT_FALSE(run());
  // The failed unpack leaves the partial file in place. Its length shows that output was held back
  // at the limit and not written first and measured afterwards.
  EXPECT_LE(fs::file_size(unpack_ / "base" / "romfs" / "movie.bin"), declared);
}

TEST_F(NupUnpack, SeveralBaseGamesGiveExefsAndRomfsByTitleId) {
  struct Case {
    std::vector<uint64_t> titles;
    std::string exefs_from, romfs_from;
  };
  // The higher title gives exefs and the lower one romfs, in whichever order the contents come.
  // The last row has different ids that still count as equal, both ending in 3, so it is not the
  // whole id that is compared.
  const Case cases[] = {
      {{0x0100000000000000, 0x0100000000000008}, "t1", "t0"},
      {{0x0100000000000008, 0x0100000000000000}, "t0", "t1"},
      {{0x0100000000000003, 0x0100000000000013}, "t1", "t0"},  // a tie: later exefs, earlier romfs
  };
  uint8_t id = 0;
  for (const Case& c : cases) {
    write([&](NupWriter& w) {
      w.package_id({++id});  // each its own package, so no marker matches
      for (size_t i = 0; i < c.titles.size(); ++i) {
        std::string tag = "t" + std::to_string(i);
        uint32_t root = w.folder(tag);
        uint32_t exefs = w.nested(root, "exefs");
        uint32_t romfs = w.nested(root, "romfs");
        w.file(exefs, "main", tag);
        w.file(romfs, "data", tag);
        // A file named after its own base. "data" exists in both and shows which tree won; this
        // one would give away a second tree merged into the first.
        w.file(romfs, tag, tag);
        w.content(Kind::base, c.titles[i], 0, root, exefs, romfs);
      }
    });
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(testing::read_whole(unpack_ / "base/exefs/main"), c.exefs_from);
    EXPECT_EQ(testing::read_whole(unpack_ / "base/romfs/data"), c.romfs_from);
    // The other base's romfs tree is not unpacked at all.
    EXPECT_FALSE(fs::exists(unpack_ / "base/romfs" / c.exefs_from));
  }
}

TEST_F(NupUnpack, DeepTreesAndTreesSharedBetweenContents) {
  write([](NupWriter& w) {
    // base_exefs() gives root the number 0 and exefs the number 1, which the update's content
    // record below uses to point at the same folders.
    uint32_t at = base_exefs(w);
    for (int i = 0; i < 64; ++i) at = w.nested(at, "d");
    w.file(at, "deep", "bottom");
    // The update reuses the base's exefs tree: each tree is still walked once.
    w.content(Kind::update, 0x0100000000000800, 1, 0, 1, kNone);
  });
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  fs::path deep = "exefs";
  for (int i = 0; i < 64; ++i) deep /= "d";
  EXPECT_EQ(testing::read_whole(unpack_ / "base" / deep / "deep"), "bottom");
  // The shared tree must be written out in full at both places; the folder here is named after the
  // update's version, 1.
  EXPECT_EQ(testing::read_whole(unpack_ / "updates/1" / deep / "deep"), "bottom");
}

TEST_F(NupUnpack, InvalidUtf8NamesGetReplacementCharacters) {
  // The byte 0xFF cannot occur in UTF-8. It is replaced by a single U+FFFD and the package is
  // still unpacked, unlike one with an unsafe name.
  write([](NupWriter& w) { w.file(base_exefs(w), "bad\xFFname", "x"); });
  ASSERT_TRUE(run());
  EXPECT_TRUE(fs::exists(unpack_ / "base/exefs" / fs::path(u8"bad\uFFFDname")));
}

}  // namespace
}  // namespace tavo::nup
