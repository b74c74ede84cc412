#pragma once
// Start-up, the managed state objects and shut-down.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "main/app.hpp"
#include "main/download_checks.hpp"
#include "main/hosting.hpp"
#include "main/result.hpp"
#include "shell/shell.hpp"

namespace tavo {

// The launcher's own folder; "." when the executable's path cannot be had.
std::filesystem::path exe_dir();
// Removes what an earlier self-update left in the update folder, and leaves everything alone
// while another launcher's update holds its lock. Never reports.
void clean_update_leftovers();

struct Site;

// <exe folder>/tools in a release package (tools/python/python.exe is a file), none in a
// repository checkout. Decided afresh by every call (the layout's Install asks it).
std::optional<std::filesystem::path> packaged_tools_dir_in(const std::filesystem::path& exe_folder);
// The clean-up for a given launcher and settings file. Makes no file where there is nothing to
// sweep.
void clean_update_leftovers_in(const Site& site);

// What start-up removes before the window opens: the update folder's leftovers and those of
// upscaler downloads that a killed launcher left.
void sweep_at_start(App& app, const Site& site);

// Registers the five managed state objects with their initial records.
void register_managed_states(App& app);

// Stops a running build when the window is destroyed; every other window event is ignored.
void on_window_destroyed(App& app, shell::WindowEvent event);

// Ends a process and its children and waits for that; id 0 does nothing.
void kill_process_tree(uint32_t pid);

using ShellFactory = std::function<Result<std::unique_ptr<shell::Shell>>(shell::Hooks hooks)>;

// Runs start-up, then the shell's event loop until the window is gone. Returns the exit code.
int launcher_main(const ShellFactory& make_shell, HostingAddresses hosting = {}, DownloadChecks checks = {});

}  // namespace tavo
