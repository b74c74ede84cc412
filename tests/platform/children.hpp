#pragma once
// Running the platform tests' helper programs as real children.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include "platform/platform.hpp"

#include "support/temp_dir.hpp"

namespace tavo::testing {

namespace fs = std::filesystem;

// A helper program built beside the test binary (tests/platform/platform.cmake).
inline fs::path helper(const char* name) {
  auto exe = platform::executable_path();
  return exe ? exe->parent_path() / name : fs::path(name);
}
inline fs::path argv_echo() {
  return helper(TAVO_ARGV_ECHO);
}
inline fs::path test_child() {
  return helper(TAVO_TEST_CHILD);
}

// Everything one pipe yields, read to its end.
using ReadFn = long (platform::Process::*)(char*, size_t);
inline std::string drain(platform::Process& p, ReadFn read) {
  std::string out;
  char buffer[4096];
  for (long n; (n = (p.*read)(buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  return out;
}

struct Ran {
  bool started = false;
  std::string error;
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a child to its end with both outputs piped; a child still running after 30 s is ended.
inline Ran run(platform::ProcessSpec spec) {
  spec.out = platform::Stdio::pipe;
  spec.err = platform::Stdio::pipe;
  Ran ran;
  auto started = platform::start_process(spec);
  if (!started) {
    ran.error = started.error();
    return ran;
  }
  ran.started = true;
  platform::Process& p = *started;
  auto err =
      std::async(std::launch::async, [&p] { return drain(p, &platform::Process::read_stderr); });
  auto out =
      std::async(std::launch::async, [&p] { return drain(p, &platform::Process::read_stdout); });
  auto code = p.wait_for(std::chrono::seconds(30));
  if (!code) {
    ADD_FAILURE() << "child did not end: " << platform::path_text(spec.program);
    platform::kill_process_tree(p.id());
    code = p.wait();
  }
  ran.code = *code;
  ran.out = out.get();
  ran.err = err.get();
  return ran;
}

// The lines of a child's output, without line ends.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The child's next line on standard output, without its line end; what there is at the end.
inline std::string read_line(platform::Process& child) {
  std::string line;
  char c = 0;
  while (child.read_stdout(&c, 1) == 1 && c != '\n')
    if (c != '\r') line += c;
  return line;
}

// Makes `link` a symbolic link to the file `target` with the system's own call (test_child's
// "link-file": on Windows CreateSymbolicLinkW, whose links the C++ library there cannot read);
// false when this system cannot make one.
inline bool system_file_link(const fs::path& link, const fs::path& target) {
  platform::ProcessSpec spec;
  spec.program = test_child();
  spec.args = {"link-file", platform::path_text(link), platform::path_text(target)};
  Ran ran = run(spec);
  const auto out = lines(ran.out);
  return ran.started && !out.empty() && out[0] == "symlink";
}

// Another process running test_child with `args`, read a line at a time; killed, as a crash
// would, when the scope ends.
class TestChild {
 public:
  explicit TestChild(std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.program = test_child();
    spec.args = std::move(args);
    spec.out = platform::Stdio::pipe;
    auto started = platform::start_process(spec);
    if (started) child_ = std::move(*started);
    else error_ = started.error();
  }
  ~TestChild() { end(); }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  // Its next line; "error: ..." when it could not be started.
  std::string line() { return child_.id() == 0 ? "error: " + error_ : read_line(child_); }
  void end() {
    if (child_.id() == 0 || ended_) return;
    ended_ = true;
    platform::kill_process_tree(child_.id());
    child_.wait();
  }

 private:
  platform::Process child_;
  std::string error_;
  bool ended_ = false;
};

// Another process that holds a file lock (test_child's "lock" mode) until it is ended.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file, platform::LockMode mode = platform::LockMode::exclusive)
      : child_(arguments(file, mode)), answer_(child_.line()) {}  // once the lock is taken (or refused)

  // "locked", "busy" or "error: ...".
  const std::string& answer() const { return answer_; }
  // Kills the holder, as a crash would, and waits until it has gone.
  void end() { child_.end(); }

 private:
  static std::vector<std::string> arguments(const fs::path& file, platform::LockMode mode) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::vector<std::string> args = {"lock", platform::path_text(file), "120"};
    if (mode == platform::LockMode::shared) args.push_back("shared");
    return args;
  }
  TestChild child_;
  std::string answer_;
};

// Whether some process is waiting to lock `file`: on Linux a waiter in /proc/locks. Where the
// system does not say, true, so a test that waits for it goes on at once.
inline bool someone_waits_to_lock(const fs::path& file) {
#ifdef _WIN32
  (void)file;
  return true;
#else
  struct stat st {};
  std::ifstream locks("/proc/locks");
  if (::stat(file.c_str(), &st) != 0 || !locks) return true;
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:", major(st.st_dev), minor(st.st_dev));
  const std::string wanted = device + std::to_string(st.st_ino);
  // "1: -> FLOCK  ADVISORY  READ 25460 fe:00:10953105 0 EOF": a waiter, its device and inode.
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts(std::istream_iterator<std::string>{fields}, std::istream_iterator<std::string>{});
    if (parts.size() > 6 && parts[1] == "->" && parts[6] == wanted) return true;
  }
  return false;
#endif
}

// A test with a fresh folder of its own, removed afterwards.
class WithTempDir : public ::testing::Test {
 protected:
  const fs::path& dir() const { return temp_.path(); }

 private:
  TempDir temp_;
};

}  // namespace tavo::testing
