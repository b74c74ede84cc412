// Win32 processes: CreateProcessW from an argument vector quoted by the rules that
// CommandLineToArgvW (and the C runtime) read back; an explicit handle list, so a child inherits
// its own three standard handles and never another child's pipe; CREATE_NO_WINDOW and
// BELOW_NORMAL_PRIORITY_CLASS where asked.
#include "platform/win32/win32.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "platform/platform.hpp"

namespace tavo::platform {
namespace {

using win32::Handle;

HANDLE as_handle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

void close_handle(intptr_t& h) {
  if (h != -1) ::CloseHandle(as_handle(h));
  h = -1;
}

bool holds_nul(std::wstring_view text) {
  return text.find(L'\0') != std::wstring_view::npos;
}

// One argument as CommandLineToArgvW reads it back: bare when it holds no blank and no quote,
// otherwise quoted, every quote escaped and the backslashes before a quote (or before the
// closing quote) doubled.
void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// cmd.exe reads the command after /c by rules of its own: unless the whole command is quoted and
// /s given, it drops quotes around a path that holds a parenthesis or another of its special
// characters, and then splits the path at them ("C:\Program Files (x86)", "Games & more").
// So everything after /c is one quoted text, each part in quotes of its own, where spaces and
// & | < > ( ) ^ are plain characters. A part holding a quote cannot be carried there.
bool is_command_interpreter(const fs::path& program) {
  const std::wstring name = program.filename().native();
  return same_name(name, L"cmd.exe") || same_name(name, L"cmd");
}

Result<std::wstring> command_line(const ProcessSpec& spec) {
  std::wstring line = L'"' + spec.program.native() + L'"';
  const bool interpreter = is_command_interpreter(spec.program);
  bool after_c = false;
  std::wstring command;  // what follows cmd.exe's /c
  for (const auto& arg : spec.args) {
    std::wstring wide = win32::widen(arg);
    if (holds_nul(wide)) return fail(error_text(ERROR_INVALID_PARAMETER));
    if (after_c) {
      if (wide.find(L'"') != std::wstring::npos) return fail(error_text(ERROR_INVALID_PARAMETER));
      command += (command.empty() ? L"\"" : L" \"") + wide + L'"';
      continue;
    }
    line += L' ';
    append_argument(line, wide);
    after_c = interpreter && same_name(wide, L"/c");
  }
  if (after_c) line += L" \"" + command + L'"';
  return line;
}

// A bare name is looked up in the folders of PATH (with ".exe" when it has no extension), never
// in the launcher's own or the current folder as CreateProcessW's own search would.
Result<fs::path> resolve_program(const fs::path& program) {
  const std::wstring& name = program.native();
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return program;
  std::wstring file = program.has_extension() ? name : name + L".exe";
  std::wstring dirs = win32::widen(get_env("PATH").value_or(""));
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = std::min(dirs.find(L';', start), dirs.size());
    std::wstring dir = dirs.substr(start, end - start);
    start = end + 1;
    dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / file;
    DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return candidate;
  }
  return fail(error_text(ERROR_FILE_NOT_FOUND));
}

// The name of "NAME=value"; the drive entries ("=C:=C:\dir") keep their leading '='.
std::wstring_view name_of(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

// The child's environment block, or none to inherit the launcher's own unchanged. Names are
// compared without regard to case, as Windows does, and the block is sorted the same way.
Result<std::optional<std::wstring>> environment_block(const ProcessSpec& spec) {
  if (spec.env.empty() && spec.env_remove.empty()) return std::optional<std::wstring>{};
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += entries.back().size() + 1) entries.emplace_back(p);
    ::FreeEnvironmentStringsW(block);
  }
  auto drop = [&entries](std::wstring_view name) {
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [&](const std::wstring& e) { return same_name(name_of(e), name); }),
        entries.end());
  };
  for (const auto& name : spec.env_remove) drop(win32::widen(name));
  for (const auto& [key, value] : spec.env) {
    std::wstring name = win32::widen(key), text = win32::widen(value);
    if (name.empty() || name.find(L'=') != std::wstring::npos || holds_nul(name) || holds_nul(text))
      return fail(error_text(ERROR_INVALID_PARAMETER));
    drop(name);
    entries.push_back(name + L'=' + text);
  }
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring_view x = name_of(a), y = name_of(b);
        return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                      static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring out;
  for (const auto& e : entries) {
    out += e;
    out += L'\0';
  }
  if (entries.empty()) out += L'\0';
  out += L'\0';
  return std::optional<std::wstring>(std::move(out));
}

Handle null_device(bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr));
}

// The child's end of one standard stream; `parent` receives the launcher's end of a pipe.
Result<Handle> child_stream(Stdio mode, DWORD which, bool write, intptr_t& parent) {
  if (mode == Stdio::pipe && write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, written = nullptr;
    if (!::CreatePipe(&read, &written, &inherit, 0)) return fail(error_text(last_error()));
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    parent = reinterpret_cast<intptr_t>(read);
    return Handle(written);
  }
  if (mode == Stdio::inherit) {
    HANDLE own = ::GetStdHandle(which);
    HANDLE copy = nullptr;
    if (own && own != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS))
      return Handle(copy);
    // A GUI launcher has no standard handles of its own to pass on.
  }
  Handle nul = null_device(write);
  if (!nul) return fail(error_text(last_error()));
  return nul;
}

long read_pipe(intptr_t h, char* buffer, size_t size) {
  if (h == -1) return 0;
  for (;;) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::ReadFile(as_handle(h), buffer, want, &got, nullptr))
      return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    // A zero-length write by the child completes a read with nothing; that is not the end.
    if (got > 0 || want == 0) return static_cast<long>(got);
  }
}

// The file that standard output and standard error share; an invalid handle when it cannot be
// created. A link planted at its name is replaced, not followed.
Handle output_file(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Handle duplicate(const Handle& h) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h.get(), ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return Handle();
  return Handle(copy);
}

int exit_code_of(intptr_t h) {
  DWORD code = 0;
  return ::GetExitCodeProcess(as_handle(h), &code) ? static_cast<int>(code) : -1;
}

}  // namespace

Process::Process(Process&& other) noexcept {
  *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close_handle(out_);
    close_handle(err_);
    close_handle(handle_);
    id_ = std::exchange(other.id_, 0);
    handle_ = std::exchange(other.handle_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    reaped_ = std::exchange(other.reaped_, true);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

// A Windows child needs no reaping: closing the handles leaves it running on its own.
Process::~Process() {
  close_handle(out_);
  close_handle(err_);
  close_handle(handle_);
}

long Process::read_stdout(char* buffer, size_t size) {
  return read_pipe(out_, buffer, size);
}
long Process::read_stderr(char* buffer, size_t size) {
  return read_pipe(err_, buffer, size);
}
void Process::close_stdout() {
  close_handle(out_);
}
void Process::close_stderr() {
  close_handle(err_);
}

int Process::wait() {
  if (reaped_ || id_ == 0) return exit_code_;
  ::WaitForSingleObject(as_handle(handle_), INFINITE);
  reaped_ = true;
  exit_code_ = exit_code_of(handle_);
  return exit_code_;
}

Result<int32_t> Process::wait_exit_code() {
  if (id_ == 0) return fail(error_text(ERROR_INVALID_HANDLE));
  if (!reaped_) {
    if (::WaitForSingleObject(as_handle(handle_), INFINITE) == WAIT_FAILED) return fail(error_text(last_error()));
    reaped_ = true;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(as_handle(handle_), &code)) return fail(error_text(last_error()));
  exit_code_ = static_cast<int>(code);
  return static_cast<int32_t>(code);
}

std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
  if (reaped_ || id_ == 0) return exit_code_;
  auto ms = std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1);
  if (::WaitForSingleObject(as_handle(handle_), static_cast<DWORD>(ms)) == WAIT_TIMEOUT)
    return std::nullopt;
  reaped_ = true;
  exit_code_ = exit_code_of(handle_);
  return exit_code_;
}

bool Process::has_exited() const {
  if (reaped_ || id_ == 0) return true;
  // The handle stays open until the object goes, so the id is not reused before then.
  return ::WaitForSingleObject(as_handle(handle_), 0) != WAIT_TIMEOUT;
}

Result<Process> start_process(const ProcessSpec& spec) {
  auto program = resolve_program(spec.program);
  if (!program) return std::move(program).take_error();

  // The program name is read up to the next quote with no escapes: always quoted, never holding
  // one.
  const std::wstring& name = spec.program.native();
  if (name.find(L'"') != std::wstring::npos || holds_nul(name))
    return fail(error_text(ERROR_INVALID_NAME));
  auto line = command_line(spec);
  if (!line) return std::move(line).take_error();
  auto environment = environment_block(spec);
  if (!environment) return std::move(environment).take_error();

  Process process;
  intptr_t no_pipe = -1;  // standard input is never a pipe: nothing writes to it
  auto in = child_stream(spec.in, STD_INPUT_HANDLE, false, no_pipe);
  if (!in) return std::move(in).take_error();
  Handle file = spec.output_file ? output_file(*spec.output_file) : Handle();
  Handle file_copy = file ? duplicate(file) : Handle();
  const bool to_file = file && file_copy;
  auto out = to_file ? Result<Handle>(std::move(file)) : child_stream(spec.out, STD_OUTPUT_HANDLE, true, process.out_);
  if (!out) return std::move(out).take_error();
  auto err = to_file ? Result<Handle>(std::move(file_copy)) : child_stream(spec.err, STD_ERROR_HANDLE, true, process.err_);
  if (!err) return std::move(err).take_error();

  HANDLE inherited[3] = {in->get(), out->get(), err->get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return fail(error_text(last_error()));
  struct ListOwner {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListOwner() { ::DeleteProcThreadAttributeList(list); }
  } owner{attributes};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
    return fail(error_text(last_error()));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0];
  startup.StartupInfo.hStdOutput = inherited[1];
  startup.StartupInfo.hStdError = inherited[2];
  startup.lpAttributeList = attributes;

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (spec.no_window) flags |= CREATE_NO_WINDOW;
  // Suspended until its class is confirmed: some systems (Wine) ignore the class given here.
  if (spec.below_normal) flags |= BELOW_NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED;
  std::wstring cwd = spec.cwd ? spec.cwd->native() : std::wstring();

  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program->c_str(), line->data(), nullptr, nullptr, TRUE, flags,
                        *environment ? (*environment)->data() : nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &info))
    return fail(error_text(last_error()));
  Handle thread(info.hThread);
  process.id_ = info.dwProcessId;
  process.handle_ = reinterpret_cast<intptr_t>(info.hProcess);
  if (spec.below_normal) {
    ::SetPriorityClass(info.hProcess, BELOW_NORMAL_PRIORITY_CLASS);
    if (::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
      int e = last_error();
      ::TerminateProcess(info.hProcess, 1);
      return fail(error_text(e));
    }
  }
  return process;
}

Status spawn_detached(const ProcessSpec& spec) {
  auto started = start_process(spec);
  if (!started) return std::move(started).take_error();
  return {};  // the handles close; the child runs on by itself
}

ScriptInterpreter command_interpreter() {
  // /s: cmd.exe takes the quoted command after /c as it stands (see command_line).
  return {win32::system_folder() / L"cmd.exe", {"/d", "/s", "/c"}};
}

bool same_env_name(std::string_view a, std::string_view b) {
  return same_name(win32::widen(a), win32::widen(b));
}

bool process_alive(uint32_t pid) {
  if (pid == 0) return false;
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

Status open_for_user(const std::string& path_text) {
  std::string text = path_text;
  std::replace(text.begin(), text.end(), '/', '\\');
  const std::wstring file = win32::widen(text);
  // Only a full path: the shell would run a bare name found on the program search path.
  if (holds_nul(file) || !fs::path(file).is_absolute()) return fail(error_text(ERROR_INVALID_NAME));
  // The shell's own open, as a double click in Explorer (a folder in its window, a file with its
  // program), which says when it cannot open the path; explorer.exe exits with 1 either way.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&info);
  const int error = opened ? 0 : last_error();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (opened) return {};
  return fail(error_text(error != 0 ? error : ERROR_NO_ASSOCIATION));
}

// The shell's open writes no output of ours anywhere, so no opener leaves a folder behind.
void clear_opener_leftovers() {}

}  // namespace tavo::platform
