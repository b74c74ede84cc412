#include "main/pickers.hpp"

#include "main/dispatcher.hpp"
#include "main/layout.hpp"
#include "main/system_helpers.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// `start` as a full path, or none: a relative path would name a folder below the launcher's own
// working folder, which the user never chose.
std::optional<fs::path> start_path(const std::optional<std::string>& start) {
  if (!start) return std::nullopt;
  return full_path(*start);
}

// A starting folder only when `start` names an existing folder by its full path (a link to one
// counts); anything else is dropped without a word.
std::optional<fs::path> start_folder(const std::optional<std::string>& start) {
  auto folder = start_path(start);
  if (!folder || !is_folder(*folder)) return std::nullopt;
  return folder;
}

// The folder a file field's current value lies in: the value itself when it is a folder, else
// its parent when that is one.
std::optional<fs::path> folder_of(const std::optional<std::string>& start) {
  auto path = start_path(start);
  if (!path) return std::nullopt;
  if (is_folder(*path)) return path;
  fs::path parent = path->parent_path();
  if (parent.empty() || !is_folder(parent)) return std::nullopt;
  return parent;
}

Json show(App& app, const shell::PickRequest& request) {
  // Without a shell there is no dialog to show; the caller gets the same null as for a dialog
  // closed without a choice.
  if (!app.has_shell()) return nullptr;
  auto chosen = app.shell().dialogs().pick(request);
  if (!chosen || chosen->empty()) return nullptr;
  return display_path(*chosen);
}

Json show_titled(App& app, bool folder, const std::string& title, std::optional<fs::path> start) {
  shell::PickRequest request;
  request.folder = folder;
  request.title = title;
  request.start = std::move(start);
  return show(app, request);
}

}  // namespace

Json pick_folder(App& app, const std::string& title, const std::optional<std::string>& start) {
  return show_titled(app, true, title, start_folder(start));
}

Json pick_nup(App& app, const std::optional<std::string>& start) {
  shell::PickRequest request;
  request.folder = false;
  request.title = "Choose your .nup package";
  request.filters = {shell::FileFilter{"NUP package", {"nup"}}};
  request.start = start_folder(start);
  return show(app, request);
}

Result<Json> pick_file(App& app, const std::string& title,
                       const std::optional<std::string>& start) {
  if (start) {
    if (Status clean = check_path_text(*start); !clean) return std::move(clean).take_error();
  }
  return show_titled(app, false, title, folder_of(start));
}

namespace {

// A picker command that takes a title, then an optional start.
template <class Picker>
void add_titled_picker(CommandTable& table, const char* name, Picker picker) {
  table.add({name, Runs::task, [picker](App& app, const Args& args) -> Result<Json> {
               auto title = args.text("title");
               if (!title) return std::move(title).take_error();
               auto start = args.optional_text("start");
               if (!start) return std::move(start).take_error();
               return picker(app, *title, *start);
             }});
}

}  // namespace

void register_picker_commands(CommandTable& table) {
  add_titled_picker(table, "pick_folder", pick_folder);
  add_titled_picker(table, "pick_file", pick_file);
  table.add({"pick_nup", Runs::task, [](App& app, const Args& args) -> Result<Json> {
               auto start = args.optional_text("start");
               if (!start) return std::move(start).take_error();
               return pick_nup(app, *start);
             }});
}

}  // namespace tavo
