// Ending a process tree on Windows: `taskkill /T /F /PID <id>` from the system folder, without a
// window and at below-normal priority, waited for.
#include "platform/win32/win32.hpp"

#include <tlhelp32.h>

#include <map>
#include <vector>

#include "platform/platform.hpp"

namespace tavo::platform {
namespace {

using win32::Handle;

uint64_t created_at(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

struct Member {
  Handle handle;
  uint64_t created = 0;
};

// When taskkill could not end the tree (it is missing, refused, or, as Wine's, knows no /T), the
// tree is ended here, so a cancelled build never keeps running. Every member stays open while the
// walk goes on, so no id is reused under it; a child must be younger than its parent.
void end_tree_directly(uint32_t root_id) {
  constexpr DWORD kAccess = PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
  std::map<DWORD, Member> tree;
  Handle root(::OpenProcess(kAccess, FALSE, root_id));
  if (!root) return;
  uint64_t root_created = created_at(root.get());
  tree[root_id] = Member{std::move(root), root_created};
  for (int round = 0; round < 3; ++round) {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) break;
    std::vector<std::pair<DWORD, DWORD>> links;  // (process, parent)
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
      links.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    for (bool grew = true; grew;) {
      grew = false;
      for (auto [id, parent] : links) {
        auto up = tree.find(parent);
        if (up == tree.end() || tree.count(id) || id == parent) continue;
        Handle child(::OpenProcess(kAccess, FALSE, id));
        if (!child) continue;
        uint64_t created = created_at(child.get());
        if (created < up->second.created)
          continue;  // an older process that reuses a dead parent's id
        tree[id] = Member{std::move(child), created};
        grew = true;
      }
    }
    for (auto& [id, member] : tree) ::TerminateProcess(member.handle.get(), 1);
  }
  for (auto& [id, member] : tree) ::WaitForSingleObject(member.handle.get(), 5000);
}

}  // namespace

void kill_process_tree(uint32_t pid) {
  if (pid == 0) return;
  ProcessSpec spec;
  spec.program = win32::system_folder() / L"taskkill.exe";
  spec.args = {"/T", "/F", "/PID", std::to_string(pid)};
  spec.out = Stdio::null;
  spec.err = Stdio::null;
  spec.no_window = true;
  spec.below_normal = true;
  auto taskkill = start_process(spec);
  int code = taskkill ? taskkill->wait() : -1;
  if (code != 0) end_tree_directly(pid);
}

}  // namespace tavo::platform
