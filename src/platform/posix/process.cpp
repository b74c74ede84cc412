// POSIX processes: fork and exec from an argument vector, a session of its own for "no window"
// (so the whole tree can be ended as a group), nice +10 for "below normal".
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "main/format.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"

extern char** environ;

namespace tavo::platform {
namespace {

void close_fd(intptr_t& fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  fd = -1;
}

long read_fd(intptr_t fd, char* buffer, size_t size) {
  if (fd < 0) return 0;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(fd), buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The exit code a Windows program gets for the crash that this signal reports on POSIX.
// Signals that end a program from outside read as what taskkill /F leaves (1) or as a console
// interrupt; any other signal keeps the shell's 128 + number.
int32_t windows_exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (!WIFSIGNALED(status)) return -1;
  const int signal = WTERMSIG(status);
  uint32_t code = 0;
  switch (signal) {
    case SIGSEGV: code = 0xC0000005u; break;  // access violation
    case SIGBUS: code = 0xC0000006u; break;   // in-page error
    case SIGILL: code = 0xC000001Du; break;   // illegal instruction
    case SIGFPE: code = 0xC0000094u; break;   // integer divide by zero
    case SIGTRAP: code = 0x80000003u; break;  // breakpoint
    case SIGABRT: code = 0xC0000409u; break;  // fast fail, as abort() ends a Windows program
    case SIGINT: code = 0xC000013Au; break;   // console interrupt
    case SIGKILL:
    case SIGTERM:
    case SIGHUP: code = 1; break;
    default: code = static_cast<uint32_t>(128 + signal); break;
  }
  return static_cast<int32_t>(code);
}

// The program as execve needs it: a bare name is looked up on PATH before the fork.
std::string resolve_program(const fs::path& program) {
  const std::string& name = program.native();
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

std::vector<std::string> build_environment(const ProcessSpec& spec) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    if (!vars.count(key)) order.push_back(key);
    vars[key] = entry.substr(eq + 1);
  }
  for (const auto& key : spec.env_remove) vars.erase(key);
  for (const auto& [key, value] : spec.env) {
    if (!vars.count(key)) order.push_back(key);
    vars[key] = value;
  }
  std::vector<std::string> out;
  for (const auto& key : order)
    if (auto it = vars.find(key); it != vars.end()) out.push_back(key + "=" + it->second);
  return out;
}

// Parent process id of every live process, read from /proc.
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may hold spaces; the fields after the last ')' are fixed.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    fields >> state >> ppid;
    out.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return out;
}

}  // namespace

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close_fd(out_);
    close_fd(err_);
    id_ = std::exchange(other.id_, 0);
    handle_ = std::exchange(other.handle_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    reaped_ = std::exchange(other.reaped_, true);
    exit_code_ = other.exit_code_;
    raw_status_ = other.raw_status_;
    wait_error_ = other.wait_error_;
  }
  return *this;
}

Process::~Process() {
  close_fd(out_);
  close_fd(err_);
  // A child that was never waited for is reaped in the background, so no zombie stays.
  if (id_ != 0 && !reaped_) {
    pid_t pid = static_cast<pid_t>(id_);
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

long Process::read_stdout(char* buffer, size_t size) { return read_fd(out_, buffer, size); }
long Process::read_stderr(char* buffer, size_t size) { return read_fd(err_, buffer, size); }
void Process::close_stdout() { close_fd(out_); }
void Process::close_stderr() { close_fd(err_); }

int Process::wait() {
  if (reaped_ || id_ == 0) return exit_code_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(id_), &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  wait_error_ = r < 0 ? errno : 0;
  raw_status_ = status;
  exit_code_ = r < 0 ? -1 : decode_status(status);
  return exit_code_;
}

Result<int32_t> Process::wait_exit_code() {
  if (id_ == 0) return fail(error_text(ECHILD));
  wait();
  if (wait_error_ != 0) return fail(error_text(wait_error_));
  return windows_exit_code(raw_status_);
}

std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
  if (reaped_ || id_ == 0) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (r == static_cast<pid_t>(id_)) {
      reaped_ = true;
      raw_status_ = status;
      exit_code_ = decode_status(status);
      return exit_code_;
    }
    if (r < 0 && errno != EINTR) {
      reaped_ = true;
      wait_error_ = errno;
      exit_code_ = -1;
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Process::has_exited() const {
  if (reaped_ || id_ == 0) return true;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(id_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return true;  // not our child any more: nothing left to wait for
  return info.si_pid != 0;
}

Result<Process> start_process(const ProcessSpec& spec) {
  // Everything the child needs is prepared before the fork: after it only async-signal-safe
  // calls are allowed.
  std::string program = resolve_program(spec.program);
  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program.native());
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = build_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = spec.cwd ? spec.cwd->native() : std::string();

  // The output file is opened before the fork; the child only duplicates it.
  int out_file = -1;
  if (spec.output_file)
    out_file = ::open(spec.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, exec_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out_pipe, err_pipe, exec_pipe})
      for (int k = 0; k < 2; ++k)
        if (p[k] >= 0) ::close(p[k]);
    if (out_file >= 0) ::close(out_file);
  };
  if ((spec.out == Stdio::pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (spec.err == Stdio::pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      ::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close_all();
    return fail(error_text(e));
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    close_all();
    return fail(error_text(e));
  }
  if (pid == 0) {
    auto die = [&](int e) {
      ssize_t ignored = ::write(exec_pipe[1], &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    };
    if (spec.no_window) ::setsid();
    if (spec.below_normal) {
      errno = 0;
      if (::nice(10) == -1 && errno != 0) die(errno);
    }
    auto redirect = [&](Stdio mode, int target, int pipe_end, int flags) {
      if (mode == Stdio::pipe) {
        if (::dup2(pipe_end, target) < 0) die(errno);
      } else if (mode == Stdio::null) {
        int fd = ::open("/dev/null", flags);
        if (fd < 0 || ::dup2(fd, target) < 0) die(errno);
        ::close(fd);
      }
    };
    redirect(spec.in == Stdio::pipe ? Stdio::null : spec.in, 0, -1, O_RDONLY);
    if (out_file >= 0) {
      if (::dup2(out_file, 1) < 0 || ::dup2(out_file, 2) < 0) die(errno);
    } else {
      redirect(spec.out, 1, out_pipe[1], O_WRONLY);
      redirect(spec.err, 2, err_pipe[1], O_WRONLY);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) die(errno);
    // Signals blocked or ignored by the launcher must not leak into the child.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(program.c_str(), argv.data(), envp.data());
    die(errno);
  }

  ::close(exec_pipe[1]);
  exec_pipe[1] = -1;
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(exec_pipe[0]);
  exec_pipe[0] = -1;
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  if (out_file >= 0) ::close(out_file);
  if (n > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    return fail(error_text(child_errno));
  }

  Process process;
  process.id_ = static_cast<uint32_t>(pid);
  process.handle_ = pid;
  process.out_ = out_pipe[0];
  process.err_ = err_pipe[0];
  return process;
}

Status spawn_detached(const ProcessSpec& spec) {
  auto started = start_process(spec);
  if (!started) return std::move(started).take_error();
  // The destructor reaps it in the background.
  return {};
}

void kill_process_tree(uint32_t pid) {
  if (pid == 0) return;
  const pid_t root = static_cast<pid_t>(pid);
  // Stop first so nothing in the tree can fork past the walk, then end everything found.
  std::set<pid_t> tree{root};
  for (int round = 0; round < 3; ++round) {
    auto children = children_by_parent();
    std::vector<pid_t> frontier(tree.begin(), tree.end());
    while (!frontier.empty()) {
      pid_t p = frontier.back();
      frontier.pop_back();
      auto [lo, hi] = children.equal_range(p);
      for (auto it = lo; it != hi; ++it)
        if (tree.insert(it->second).second) frontier.push_back(it->second);
    }
    for (pid_t p : tree) ::kill(p, SIGSTOP);
  }
  // The root's own group: descendants that were orphaned by an earlier exit are still in it.
  if (::getpgid(root) == root) ::kill(-root, SIGKILL);
  for (pid_t p : tree) ::kill(p, SIGKILL);
}

bool process_alive(uint32_t pid) {
  if (pid == 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace tavo::platform
