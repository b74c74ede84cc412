// Jobs of two launcher processes against each other through the job locks: a start waits for a
// sweep or a check that holds a free lock for a moment and is refused only by a job; a sweep or
// a check never runs beside a job; a check makes nothing.
#include "main/job_locks.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "main/layout.hpp"
#include "platform/children.hpp"
#include "support/eventually.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "support/read_only_file.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using platform::LockMode;
using testing::LockHolder;
using testing::TestChild;

class JobLocks : public testing::WithTempDir {
 protected:
  fs::path locks() const { return dir() / "settings" / "locks"; }
  JobLock lock() const { return job_lock(locks(), JobKind::update, dir() / "launcher"); }
  fs::path hold() const { return dir() / "hold"; }
  std::vector<std::string> files(std::vector<std::string> args) const {
    args.insert(args.begin() + 1, {platform::path_text(lock().job), platform::path_text(lock().gate)});
    return args;
  }
};

TEST_F(JobLocks, NamedByKindAndByTheGuardedFolderWhicheverPathReachesIt) {
  fs::create_directories(dir() / "launcher" / "sub");
  const JobLock update = lock();
  EXPECT_EQ(update.job.parent_path(), locks());
  const std::string stem = update.job.stem().string();
  EXPECT_TRUE(std::regex_match(stem, std::regex("update-[0-9a-f]{16}"))) << stem;
  EXPECT_EQ(update.job.filename().string(), stem + ".lock");
  EXPECT_EQ(update.gate.filename().string(), stem + ".gate");

  const JobLock same = job_lock(locks(), JobKind::update, dir() / "launcher" / "sub" / "..");
  EXPECT_EQ(same.job, update.job);
  if (testing::make_symlink(dir() / "launcher", dir() / "to-launcher")) {
    EXPECT_EQ(job_lock(locks(), JobKind::update, dir() / "to-launcher").job, update.job);
  }
  EXPECT_NE(job_lock(locks(), JobKind::update, dir() / "launcher" / "sub").job, update.job);
  const std::string digits = stem.substr(std::string("update").size());
  EXPECT_EQ(job_lock(locks(), JobKind::game, dir() / "launcher").job.filename().string(), "game" + digits + ".lock");
  EXPECT_EQ(job_lock(locks(), JobKind::download, dir() / "launcher").job.filename().string(),
            "download" + digits + ".lock");

  // Beside the settings file of the site.
  const Site site = Site::at(Install::at(dir() / "launcher"), dir() / "settings" / "launcher.json");
  EXPECT_EQ(job_lock(site, JobKind::update, dir() / "launcher").job, update.job);
}

// A sweep or a check of another launcher holds the gate and the job lock: a start waits for it
// and then goes ahead; a check waits for it and then sees no job.
TEST_F(JobLocks, StartsAndChecksWaitForASweepOrACheckOfAnotherProcessAndThenGoAhead) {
  for (const bool check : {false, true}) {
    testing::write_text(hold(), "");
    TestChild sweeper(files(check ? std::vector<std::string>{"sweep", platform::path_text(hold()), "check"}
                                  : std::vector<std::string>{"sweep", platform::path_text(hold())}));
    ASSERT_EQ(sweeper.line(), "holding") << check;
    std::promise<void> waiting;
    bool told = false;
    auto started = std::async(std::launch::async, [&] {
      return start_job(lock(), LockMode::exclusive, [&] {
        if (!std::exchange(told, true)) waiting.set_value();
      });
    });
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << check;
    fs::remove(hold());
    auto held = started.get();
    ASSERT_TRUE(held) << "refused beside a " << (check ? "check" : "sweep");
    EXPECT_TRUE(held->held());
    EXPECT_EQ(sweeper.line(), "released");
  }

  // A check waits for the sweep too, and then sees no job.
  testing::write_text(hold(), "");
  TestChild sweeper(files({"sweep", platform::path_text(hold())}));
  ASSERT_EQ(sweeper.line(), "holding");
  auto checked = std::async(std::launch::async, [&] { return sole_job_runs(lock()); });
  ASSERT_TRUE(testing::eventually([&] { return testing::someone_waits_to_lock(lock().gate); }));
  fs::remove(hold());
  EXPECT_FALSE(checked.get()) << "a sweep taken for a job";
  EXPECT_EQ(sweeper.line(), "released");

  // And the other way round: a start of another process waits for this process's sweep.
  auto sweep = hold_for_sweep(lock());
  ASSERT_TRUE(sweep);
  TestChild starter(files({"start"}));
  ASSERT_EQ(starter.line(), "waiting");
  sweep->release();
  EXPECT_EQ(starter.line(), "started");
  EXPECT_FALSE(hold_for_sweep(lock())) << "the start holds the lock now";
}

TEST_F(JobLocks, AJobOfAnotherProcessRefusesAConflictingStartAndKeepsSweepsAndChecksOut) {
  bool waited = false;
  auto note_wait = [&waited] { waited = true; };
  {
    TestChild job(files({"start"}));
    ASSERT_EQ(job.line(), "started");
    EXPECT_FALSE(start_job(lock(), LockMode::exclusive, note_wait));
    EXPECT_FALSE(start_job(lock(), LockMode::shared, note_wait));
    EXPECT_FALSE(waited) << "no sweep to wait for";
    EXPECT_FALSE(hold_for_sweep(lock()));
    EXPECT_TRUE(sole_job_runs(lock()));
  }
  {
    TestChild shared_job(files({"start", "shared"}));
    ASSERT_EQ(shared_job.line(), "started");
    auto beside = start_job(lock(), LockMode::shared);
    ASSERT_TRUE(beside);
    EXPECT_TRUE(beside->held()) << "shared jobs run side by side";
    EXPECT_FALSE(start_job(lock(), LockMode::exclusive));
    EXPECT_FALSE(hold_for_sweep(lock()));
    EXPECT_FALSE(sole_job_runs(lock())) << "no job has the lock alone";
  }
  // The job has gone: its lock with it.
  EXPECT_FALSE(sole_job_runs(lock()));
  auto after = start_job(lock(), LockMode::exclusive);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->held());
}

TEST_F(JobLocks, ACheckMakesNothingAndALockThatCannotBeMadeStopsNoJob) {
  EXPECT_FALSE(sole_job_runs(lock()));
  EXPECT_FALSE(testing::present(locks())) << "a check made the locks folder";
  {
    auto held = start_job(lock(), LockMode::exclusive);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->held());
    EXPECT_TRUE(testing::present(lock().job));
  }
  EXPECT_FALSE(sole_job_runs(lock()));

  // No launcher can make the lock file either, so none holds it.
  const JobLock unmakeable = job_lock(dir() / "a-file" / "locks", JobKind::update, dir() / "launcher");
  testing::write_text(dir() / "a-file", "");
  auto start = start_job(unmakeable, LockMode::exclusive);
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->held());
  EXPECT_TRUE(hold_for_sweep(unmakeable));
  EXPECT_FALSE(sole_job_runs(unmakeable));
  EXPECT_TRUE(start_job(JobLock{}, LockMode::exclusive)) << "no settings folder";
}

TEST_F(JobLocks, ALockFileThatCannotBeWrittenLocksAndOneThatCannotBeOpenedCountsAsHeld) {
  std::optional<testing::ReadOnlyFile> spoiled(std::in_place, lock().job);
  {
    TestChild job(files({"start"}));
    ASSERT_EQ(job.line(), "started");
    EXPECT_FALSE(start_job(lock(), LockMode::exclusive)) << "a second job beside it";
    EXPECT_FALSE(hold_for_sweep(lock()));
    EXPECT_TRUE(sole_job_runs(lock()));
  }
  auto after = start_job(lock(), LockMode::exclusive);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->held());
  after->release();
  spoiled.reset();
  fs::remove(lock().job);

  // Something at the name that is no file of ours: as if held, whatever the start or sweep.
  fs::create_directories(lock().job);
  EXPECT_FALSE(start_job(lock(), LockMode::exclusive));
  EXPECT_FALSE(start_job(lock(), LockMode::shared));
  EXPECT_FALSE(hold_for_sweep(lock()));
  EXPECT_TRUE(sole_job_runs(lock()));
  fs::remove(lock().job);
  if (testing::make_symlink(dir() / "elsewhere.lock", lock().job)) {
    EXPECT_FALSE(start_job(lock(), LockMode::exclusive));
    EXPECT_FALSE(hold_for_sweep(lock()));
    EXPECT_TRUE(sole_job_runs(lock()));
    EXPECT_FALSE(testing::present(dir() / "elsewhere.lock")) << "the link is not followed";
    fs::remove(lock().job);
  }

  // A gate that cannot be opened: a start beside a job is refused at once rather than waiting.
  fs::remove(lock().gate);
  fs::create_directories(lock().gate);
  TestChild job(files({"start"}));
  ASSERT_EQ(job.line(), "started");
  EXPECT_FALSE(start_job(lock(), LockMode::exclusive));
  EXPECT_FALSE(hold_for_sweep(lock()));
  EXPECT_TRUE(sole_job_runs(lock()));
}

}  // namespace
}  // namespace tavo
