// A set of files whose write is cut short at each point, put back whole by settle_file_set; what
// cannot be put back yet, left for the next try; and a journal that is damaged, which records
// nothing. The cut is made in this process: the rename where the write "dies" throws, which
// leaves the files as a kill there would (the write cleans nothing up on the way out).
#include "main/file_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/json.hpp"
#include "main/set_journal.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace tavo {
namespace {

using testing::present;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

struct WriteCut {};

// The system's rename, with the write cut short at rename `at` (counting from 0): before it, or
// just after it.
RenameFn cut_at(size_t at, bool after) {
  auto count = std::make_shared<size_t>(0);
  return [=](const fs::path& from, const fs::path& to) {
    const size_t n = (*count)++;
    if (n == at && !after) throw WriteCut{};
    const std::error_code ec = platform::rename_path(from, to);
    if (n == at) throw WriteCut{};
    return ec;
  };
}

// Three files of one set: a.txt that exists, b.txt that is new, both in the folder the journal
// is relative to, and c.txt that exists elsewhere (where a link would lead).
struct SetFolder {
  TempDir dir;
  fs::path play = dir / "play";
  SetJournal journal{play / "work" / "journal.json", play};
  std::vector<FileWrite> files{{play / "a.txt", "new a"}, {play / "b.txt", "new b"}, {dir / "synced" / "c.txt", "new c"}};

  SetFolder() {
    write_text(play / "a.txt", "old a");
    write_text(dir / "synced" / "c.txt", "old c");
    fs::create_directories(play / "work");
  }
  // Every file and what it holds, as "name=content".
  std::vector<std::string> state() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file())
        out.push_back(entry.path().lexically_relative(dir.path()).generic_string() + "=" + read_text(entry.path()));
    std::sort(out.begin(), out.end());
    return out;
  }
};

const std::vector<std::string> kOld = {"play/a.txt=old a", "synced/c.txt=old c"};
const std::vector<std::string> kNew = {"play/a.txt=new a", "play/b.txt=new b", "synced/c.txt=new c"};

// Cut short before every rename is done, the set goes back to its old content, since the user
// was never told it was saved; once every rename is done, it is whole with the new one and stays.
TEST(SettleFileSet, ASetCutShortIsPutBackWholeAndOneRenamedWholeStands) {
  struct Case {
    const char* what;
    size_t at;
    bool after;
    const std::vector<std::string>& settled;
  } cases[] = {
      {"before the first rename", 0, false, kOld},
      {"after the first rename", 0, true, kOld},
      {"after the second rename", 1, true, kOld},
      {"after the last rename", 2, true, kNew},
  };
  for (const Case& c : cases) {
    SetFolder set;
    EXPECT_THROW((void)write_files_atomic(set.files, cut_at(c.at, c.after), set.journal), WriteCut) << c.what;
    ASSERT_TRUE(present(set.journal.file)) << c.what;
    Status settled = settle_file_set(set.journal);
    ASSERT_TRUE(settled) << c.what << ": " << settled.error();
    EXPECT_EQ(set.state(), c.settled) << c.what << ": nothing else is left";
    EXPECT_TRUE(settle_file_set(set.journal)) << c.what << ": a second settle finds nothing";
  }
}

TEST(SettleFileSet, WhatCannotBePutBackYetStaysForTheNextTry) {
  SetFolder set;
  EXPECT_THROW((void)write_files_atomic(set.files, cut_at(1, true), set.journal), WriteCut);
  const std::error_code io = std::make_error_code(std::errc::io_error);
  Status refused = settle_file_set(set.journal, [&](const fs::path&, const fs::path&) { return io; });
  ASSERT_FALSE(refused);
  const std::string a = platform::path_text(set.play / "a.txt");
  EXPECT_TRUE(refused.error().starts_with(a + " could not be put back (" + platform::error_text(io) +
                                          ") and has the new content; its old content is in " + a + "."))
      << refused.error();
  EXPECT_TRUE(refused.error().ends_with(".kept.")) << refused.error();
  EXPECT_EQ(read_text(set.play / "a.txt"), "new a");
  EXPECT_TRUE(present(set.journal.file));

  ASSERT_TRUE(settle_file_set(set.journal));
  EXPECT_EQ(set.state(), kOld);
}

// In the writing process itself: a rename that fails, and a file that cannot be put back then.
// The answer names the copy, which stays until the next settle puts it back.
TEST(WriteFilesAtomic, AJournaledSetThatCannotBePutBackNowIsPutBackByTheNextSettle) {
  SetFolder set;
  const std::error_code io = std::make_error_code(std::errc::io_error);
  int renames_to_a = 0;
  auto rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
    if (to == set.files[2].target) return io;
    if (to == set.files[0].target && ++renames_to_a == 2) return io;
    return platform::rename_path(from, to);
  };
  Status s = write_files_atomic(set.files, rename, set.journal);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().ends_with(" What could not be put back now is put back the next time the launcher reads or "
                                  "writes these files."))
      << s.error();
  const size_t in = s.error().find("its old content is in ");
  ASSERT_NE(in, std::string::npos) << s.error();
  const size_t from = in + std::string("its old content is in ").size();
  const fs::path kept = s.error().substr(from, s.error().find(". ", from) - from);
  EXPECT_EQ(read_text(kept), "old a");
  EXPECT_EQ(read_text(set.play / "a.txt"), "new a");
  EXPECT_FALSE(present(set.play / "b.txt")) << "the new file was removed again";

  ASSERT_TRUE(settle_file_set(set.journal));
  EXPECT_EQ(set.state(), kOld);
}

TEST(WriteFilesAtomic, AJournalThatCannotBeWrittenChangesNoFile) {
  SetFolder set;
  fs::create_directories(set.journal.file / "in-the-way");
  Status s = write_files_atomic(set.files, platform::rename_path, set.journal);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("cannot replace " + platform::path_text(set.journal.file) + ": ")) << s.error();
  EXPECT_EQ(set.state(), kOld);
}

// A journal is always written whole, so a file at its name that is not one records nothing: it
// is removed, and nothing it names is touched. Every damage here is made to a journal that, whole,
// records a set cut short after its second rename: a.txt replaced, b.txt new, c.txt not yet.
struct CutAfterTwo {
  TempDir dir;
  SetJournal journal{dir / "work" / "journal.json", dir.path()};
  CutAfterTwo() {
    write_text(dir / "a.txt", "new a");
    write_text(dir / "a.txt.fedcba9876543210.kept", "old a");
    write_text(dir / "b.txt", "new b");
    write_text(dir / "c.txt", "old c");
    write_text(dir / "c.txt.0000000000000abc.tmp", "new c");
  }
  Json whole() const {
    const platform::FileId b = platform::file_id(dir / "b.txt").value();
    return {{"files", Json::array({Json{{"target", "a.txt"},
                                        {"temporary", "a.txt.0123456789abcdef.tmp"},
                                        {"existed", true},
                                        {"kept", "a.txt.fedcba9876543210.kept"}},
                                   Json{{"target", "b.txt"},
                                        {"temporary", "b.txt.00000000000000ff.tmp"},
                                        {"existed", false},
                                        {"kept", nullptr},
                                        {"made", {b.volume, b.index}}},
                                   Json{{"target", "c.txt"},
                                        {"temporary", "c.txt.0000000000000abc.tmp"},
                                        {"existed", true},
                                        {"kept", nullptr}}})}};
  }
};

TEST(SettleFileSet, AJournalThatIsNotOneRecordsNothing) {
  using Damage = std::function<void(Json&)>;
  const Damage text = nullptr;  // the case's own text stands instead
  struct Case {
    const char* what;
    Damage damage;
    std::string text;
  };
  const Case cases[] = {
      {"not JSON", text, R"({"files": [)"},
      {"not an object", text, "[]"},
      {"no files", text, "{}"},
      {"an empty set", text, R"({"files": []})"},
      {"a file without its kept member", [](Json& d) { d["files"][0].erase("kept"); }, ""},
      {"existed that is not true or false", [](Json& d) { d["files"][0]["existed"] = "yes"; }, ""},
      {"a temporary of another file", [](Json& d) { d["files"][0]["temporary"] = "b.txt.0123456789abcdef.tmp"; }, ""},
      {"a temporary in another folder", [](Json& d) { d["files"][0]["temporary"] = "../a.txt.0123456789abcdef.tmp"; }, ""},
      {"a kept copy named like a temporary", [](Json& d) { d["files"][0]["kept"] = "a.txt.fedcba9876543210.tmp"; }, ""},
      {"a copy of a file that was not there", [](Json& d) { d["files"][0]["existed"] = false; }, ""},
      {"a new file without what it is", [](Json& d) { d["files"][1].erase("made"); }, ""},
  };
  for (const Case& c : cases) {
    CutAfterTwo cut;
    Json doc = cut.whole();
    if (c.damage) c.damage(doc);
    write_text(cut.journal.file, c.damage ? compact(doc) : c.text);
    ASSERT_TRUE(settle_file_set(cut.journal)) << c.what;
    EXPECT_FALSE(present(cut.journal.file)) << c.what;
    EXPECT_EQ(read_text(cut.dir / "a.txt"), "new a") << c.what;
    EXPECT_EQ(read_text(cut.dir / "a.txt.fedcba9876543210.kept"), "old a") << c.what;
    EXPECT_EQ(read_text(cut.dir / "b.txt"), "new b") << c.what;
  }
  CutAfterTwo cut;
  write_text(cut.journal.file, compact(cut.whole()));
  ASSERT_TRUE(settle_file_set(cut.journal));
  EXPECT_EQ(read_text(cut.dir / "a.txt"), "old a");
  EXPECT_FALSE(present(cut.dir / "b.txt"));
  EXPECT_EQ(read_text(cut.dir / "c.txt"), "old c");
  for (const char* gone : {"a.txt.fedcba9876543210.kept", "c.txt.0000000000000abc.tmp", "work/journal.json"})
    EXPECT_FALSE(present(cut.dir / gone)) << gone;
}

// A new file is removed again only while it is the one the write made and lies in the folder the
// journal is kept for: not one another program has saved in its place since (as the game saves,
// through a file of its own renamed over it), nor one elsewhere that a planted journal names. The
// rest is put back all the same.
TEST(SettleFileSet, ANewFileIsRemovedOnlyWhileItIsTheWritesOwn) {
  struct Case {
    const char* what;
    std::function<void(CutAfterTwo&, Json&)> change;
    fs::path stays;
  };
  TempDir elsewhere;
  const Case cases[] = {
      {"saved over by another program",
       [](CutAfterTwo& cut, Json&) {
         write_text(cut.dir / "b.txt.saved", "the game's b");
         fs::rename(cut.dir / "b.txt.saved", cut.dir / "b.txt");
       },
       "b.txt"},
      {"a file outside the journal's folder",
       [&elsewhere](CutAfterTwo&, Json& doc) {
         write_text(elsewhere / "b.txt", "the game's b");
         const platform::FileId id = platform::file_id(elsewhere / "b.txt").value();
         doc["files"][1]["target"] = platform::path_text(elsewhere / "b.txt");
         doc["files"][1]["made"] = {id.volume, id.index};
       },
       elsewhere / "b.txt"},
  };
  for (const Case& c : cases) {
    CutAfterTwo cut;
    Json doc = cut.whole();
    c.change(cut, doc);
    write_text(cut.journal.file, compact(doc));
    ASSERT_TRUE(settle_file_set(cut.journal)) << c.what;
    const fs::path stays = c.stays.is_absolute() ? c.stays : cut.dir.path() / c.stays;
    EXPECT_EQ(read_text(stays), "the game's b") << c.what;
    EXPECT_EQ(read_text(cut.dir / "a.txt"), "old a") << c.what;
    EXPECT_FALSE(present(cut.journal.file)) << c.what;
  }
}

}  // namespace
}  // namespace tavo
