#pragma once
// The one place that knows the operating system. Everything else includes only this interface;
// posix/ and win32/ implement it.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "main/result.hpp"

namespace tavo::platform {

namespace fs = std::filesystem;

// --- files and folders -----------------------------------------------------------------------

// The running executable's own path, when the system can tell it.
std::optional<fs::path> executable_path();

// The per-user roaming application-data folder (Linux: $XDG_CONFIG_HOME, else ~/.config).
Result<fs::path> roaming_app_data();

// True for a symbolic link, junction, mount point or any other reparse point; read without
// following links. False when the path cannot be read.
bool is_reparse_point(const fs::path& path);

// A path as the front end sees it: the platform's separator turned into '/', nothing else.
std::string display_path(const fs::path& path);

// A path's text as it stands, invalid characters replaced by U+FFFD.
std::string path_text(const fs::path& path);

// Creates a file for writing, truncating a regular file but never following a link planted at
// that name. Returns an open descriptor/handle wrapped in a small owner.
class OutFile {
 public:
  OutFile() = default;
  OutFile(OutFile&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}
  OutFile& operator=(OutFile&& other) noexcept;
  ~OutFile();
  bool is_open() const { return handle_ != kInvalid; }
  Status write_all(const void* data, size_t size);
  // Flushes what was written to the disk itself (fsync, FlushFileBuffers), so that a power cut
  // after a rename over another file leaves the old file or the new one, never an empty one.
  Status sync();
  Status close();

  static Result<OutFile> create_no_follow(const fs::path& path);
  // Creates a file that must not exist yet: nothing already at the name is opened or followed.
  static Result<OutFile> create_new(const fs::path& path);

 private:
  static constexpr intptr_t kInvalid = -1;
  explicit OutFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kInvalid;
};

// A file opened for reading, only when it is a regular file: a pipe, a device or a folder is
// refused at once, without waiting on it (a pipe without a writer would block an open for ever).
// Links are followed.
class InFile {
 public:
  InFile() = default;
  InFile(InFile&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}
  InFile& operator=(InFile&& other) noexcept;
  ~InFile();

  // The error is the system's text; "not a regular file" for a pipe or a device.
  static Result<InFile> open_regular(const fs::path& path);

  // The file's length now; the system's error text.
  Result<uint64_t> size() const;
  Status seek(uint64_t offset);
  // Reads up to `size` bytes; fewer only at the end of the file.
  Result<size_t> read(void* buffer, size_t size);

 private:
  static constexpr intptr_t kInvalid = -1;
  explicit InFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kInvalid;
};

// The message for a path that names a pipe, a device or anything else that is not a file.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// A lock on a file, held until the owner releases it or the process ends, however it ends: the
// system lets it go then. An exclusive owner has the file to itself; shared owners only exclude
// an exclusive one. Owners are counted per lock, so two in one process exclude each other as two
// processes do. Not inherited by child processes.
enum class LockMode { shared, exclusive };

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, kInvalid);
    }
    return *this;
  }
  ~FileLock() { release(); }

  bool held() const { return handle_ != kInvalid; }
  void release();

  // Takes the lock without waiting; an owner that conflicts gives an unheld FileLock. The file
  // is made when missing (never through a link planted at its name) and is only ever opened for
  // reading, so a read-only lock file locks as well as any. Something at the name that cannot be
  // opened as a file (no access, a link, a folder) counts as held by someone else: an unheld
  // FileLock too. The error, the system's text, is for a missing file that cannot be made.
  static Result<FileLock> try_take(const fs::path& file, LockMode mode = LockMode::exclusive);
  // The same, waiting for as long as a conflicting owner holds the lock.
  static Result<FileLock> take(const fs::path& file, LockMode mode = LockMode::exclusive);

 private:
  static constexpr intptr_t kInvalid = -1;
  explicit FileLock(intptr_t handle) : handle_(handle) {}
  static Result<FileLock> lock(const fs::path& file, LockMode mode, bool wait);
  intptr_t handle_ = kInvalid;
};

// What a file or folder is on its volume, whichever path or link reaches it: the device and
// inode on POSIX, the volume serial number and file index on Windows. Links are followed.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;

  bool operator==(const FileId&) const = default;
};
// None when the path cannot be read.
std::optional<FileId> file_id(const fs::path& path);

// What tells that a file is still the one it was: its id and size, its last write time (which
// any program may set) and the time its content or attributes last changed, which the system
// sets and no program can put back (ctime on POSIX, ChangeTime on Windows). Links are followed.
struct FileStat {
  FileId id;
  uint64_t size = 0;
  std::chrono::system_clock::time_point written;
  std::chrono::system_clock::time_point changed;

  bool operator==(const FileStat&) const = default;
};
// None when the path cannot be read.
std::optional<FileStat> file_stat(const fs::path& path);

// Whether one file or folder name (UTF-8) fits the file system: 255 bytes on POSIX, 255 UTF-16
// code units on Windows.
bool file_name_fits(std::string_view name);

// Flushes a folder's entries to the disk after a file in it was made or renamed (POSIX: fsync of
// the folder). Windows keeps them in the volume's own journal: nothing to do there.
Status sync_folder(const fs::path& folder);

// The path of the file or folder that `path` leads to, every link and junction on the way
// followed, as the system reports it (realpath; on Windows the final path of a handle opened on
// it). None when the system cannot tell: nothing there, no access, a link that leads nowhere.
std::optional<fs::path> final_path(const fs::path& path);

// Renames over an existing target in one step.
Status replace_file(const fs::path& from, const fs::path& to);
// The same rename for a file or a folder, answering the system's own error code (empty on
// success), so a caller can tell a refused access from other failures.
std::error_code rename_path(const fs::path& from, const fs::path& to);

// Removes a link itself, never what it points to: as a folder link (a junction, a link to a
// folder) first, then as a file link.
Status remove_link(const fs::path& path);

// Removes a folder and everything in it without ever following a link or entering another file
// system: a link inside is removed itself, and a folder mounted inside is left alone, which
// makes the removal fail. Goes on past a failure; the answer is the first failure's system text.
Status remove_tree(const fs::path& folder);

// --- system facts --------------------------------------------------------------------------

// An environment variable's value, none when unset.
std::optional<std::string> get_env(const std::string& name);

// Free bytes for the calling user on the volume that holds `path` (an existing path).
Result<uint64_t> free_bytes(const fs::path& path);

// The number of logical processors; at least 1.
unsigned logical_processors();

struct CpuFeatures {
  bool avx = false;   // the instruction set and the OS saves its registers (XGETBV)
  bool avx2 = false;
  bool fma = false;   // FMA3, and the OS saves the AVX registers
  bool ssse3 = false;
  bool sse41 = false;
  bool sse42 = false;
  bool popcnt = false;
  // The 48 raw bytes of CPUID leaves 0x80000002 to 0x80000004 (EAX, EBX, ECX, EDX each, little
  // endian); empty when the highest extended leaf is 0x80000003 or lower.
  std::string brand;
};
CpuFeatures cpu_features();

// How this platform writes the folder list of PATH.
enum class SearchPathStyle {
  semicolons_and_quotes,  // ';' between folders, double quotes group (Windows)
  colons,                 // ':' between folders, quotes are plain characters (POSIX)
};
SearchPathStyle search_path_style();

// The file name under which this platform installs a program that is known by its Windows
// file name: "cmake.exe" is "cmake" on POSIX, and "python.exe" is "python3" there.
std::string program_file_name(const std::string& windows_name);

// A system tool known by its Windows file name ("curl.exe", "tar.exe"): on Windows
// %SystemRoot%\System32\<name> when that file exists (SystemRoot defaults to C:\Windows),
// else the bare name; on POSIX this platform's program of that kind ("curl", and "bsdtar",
// since GNU tar cannot read a zip), left to the search path when it starts.
fs::path system_tool_path(const std::string& windows_name);

// The interpreter inside a Python virtual environment folder (Scripts/python.exe on Windows,
// bin/python on POSIX).
fs::path venv_python(const fs::path& venv);

// The shell in which a user's tool-environment script is run: PowerShell on Windows, /bin/sh
// on POSIX.
enum class ScriptShell { powershell, posix_sh };
ScriptShell tool_script_shell();

// The command interpreter that runs the repository's launch script, with the arguments that go
// before the script's path: cmd.exe /d /s /c on Windows (start_process quotes what follows /c
// the way cmd.exe reads it), /bin/sh on POSIX.
struct ScriptInterpreter {
  fs::path program;
  std::vector<std::string> args;
};
ScriptInterpreter command_interpreter();

// Whether two environment variable names name the same variable: without regard to letter case
// on Windows, byte for byte on POSIX.
bool same_env_name(std::string_view a, std::string_view b);

// The system time at the finest resolution the system offers.
std::chrono::system_clock::time_point precise_now();

// --- hashing -------------------------------------------------------------------------------

// SHA-256 (FIPS 180-4) over bytes fed piece by piece: libcrypto on POSIX, CNG on Windows.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  // The digest of everything fed so far; the hasher is spent afterwards.
  std::array<uint8_t, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --- errors --------------------------------------------------------------------------------

// The system's own description followed by its number: "<description> (os error N)".
std::string error_text(int os_error);
std::string error_text(const std::error_code& error);
// The error of the last failed system call on this thread.
int last_error();
// Whether a failed file operation was refused access: on Windows a file in use or locked
// (ERROR_ACCESS_DENIED, WSAEACCES), which may let go after a moment; on POSIX EACCES.
bool access_denied(const std::error_code& error);

// --- processes -----------------------------------------------------------------------------

enum class Stdio { inherit, null, pipe };

struct ProcessSpec {
  fs::path program;                // run as given; a bare name is looked up on PATH
  std::vector<std::string> args;   // arguments after the program name
  std::optional<fs::path> cwd;
  // Variables set (or replaced) on top of the launcher's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> env_remove;
  Stdio in = Stdio::null;
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
  bool no_window = false;     // POSIX: a session of its own, so the tree can be ended as a group
  bool below_normal = false;  // POSIX: nice +10
  // Standard output and standard error both go to this file, created anew (a link planted at
  // its name is not followed). When it cannot be created, out and err stay as set above.
  std::optional<fs::path> output_file;
};

// A started child. Pipes are read with read_stdout / read_stderr; wait() reaps it.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  uint32_t id() const { return id_; }
  // Reads up to size bytes from the child's stdout or stderr pipe; 0 at end, -1 on error.
  long read_stdout(char* buffer, size_t size);
  long read_stderr(char* buffer, size_t size);
  void close_stdout();
  void close_stderr();

  // Waits for the child to end and returns its exit code. A POSIX child ended by a signal
  // reports 128 + the signal number.
  int wait();
  // Waits for the child to end and returns its exit code as Windows reports one: all 32 bits,
  // read as a signed number. A POSIX child ended by a crash signal gets the code of the matching
  // Windows exception (SIGSEGV 0xC0000005, SIGILL 0xC000001D, ...), so the messages built from
  // the code read the same on every platform. The system's error text when waiting fails.
  Result<int32_t> wait_exit_code();
  // Waits at most the given time; none when the child still runs.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  // Whether the child has ended, without reaping it: until wait() its id cannot be given to
  // another process, so it may still be used to end the child's tree.
  bool has_exited() const;

 private:
  friend Result<Process> start_process(const ProcessSpec& spec);
  uint32_t id_ = 0;
  intptr_t handle_ = -1;
  intptr_t out_ = -1;
  intptr_t err_ = -1;
  bool reaped_ = false;
  int exit_code_ = 0;
  int raw_status_ = 0;  // POSIX: the wait status, kept for wait_exit_code
  int wait_error_ = 0;  // the system's error number when waiting failed
};

// Starts a process from an argument vector (never a shell string).
Result<Process> start_process(const ProcessSpec& spec);

// Starts a process and forgets it: it is reaped in the background.
Status spawn_detached(const ProcessSpec& spec);

// Ends a process and all its descendants, and waits for that. Id 0 does nothing.
void kill_process_tree(uint32_t pid);

// Whether a process with this id is still alive (not yet reaped counts as alive).
bool process_alive(uint32_t pid);

// Opens a folder or file for the user in the system's file manager. A failure is the system's
// reason in one short line.
Status open_for_user(const std::string& path_text);

// Removes what openers of killed launchers left in the temporary folder (POSIX: folders of this
// user named "tavo-open-" and 16 hexadecimal digits that hold the opener's lock file, which no
// running opener holds); nothing else there is entered. open_for_user calls it after its run.
// Never reports.
void clear_opener_leftovers();

}  // namespace tavo::platform
