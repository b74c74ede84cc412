#pragma once
// Running the platform tests' helper programs as real children.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// Another process that holds a file lock (test_child's "lock" mode) until it is ended.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file, platform::LockMode mode = platform::LockMode::exclusive) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    platform::ProcessSpec spec;
    spec.program = test_child();
    spec.args = {"lock", platform::path_text(file), "120"};
    if (mode == platform::LockMode::shared) spec.args.push_back("shared");
    spec.out = platform::Stdio::pipe;
    auto started = platform::start_process(spec);
    if (!started) {
      answer_ = "error: " + started.error();
      return;
    }
    child_ = std::move(*started);
    answer_ = read_line(child_);  // once the lock is taken (or refused)
  }
  ~LockHolder() { end(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // "locked", "busy" or "error: ...".
  const std::string& answer() const { return answer_; }
  // Kills the holder, as a crash would, and waits until it has gone.
  void end() {
    if (child_.id() == 0 || ended_) return;
    ended_ = true;
    platform::kill_process_tree(child_.id());
    child_.wait();
  }

 private:
  platform::Process child_;
  std::string answer_;
  bool ended_ = false;
};

// A test with a fresh folder of its own, removed afterwards.
class WithTempDir : public ::testing::Test {
 protected:
  const fs::path& dir() const { return temp_.path(); }

 private:
  TempDir temp_;
};

}  // namespace tavo::testing
