#include "main/pickers.hpp"

#include "main/dispatcher.hpp"
#include "main/system_helpers.hpp"
#include "main/utf8_text.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// A starting folder only when `start` names an existing folder (a link to one counts);
// anything else is dropped without a word.
std::optional<fs::path> start_folder(const std::optional<std::string>& start) {
  if (!start) return std::nullopt;
  fs::path folder = path_from_utf8(*start);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

// The folder a file field's current value lies in: the value itself when it is a folder, else
// its parent when that is one.
std::optional<fs::path> folder_of(const std::optional<std::string>& start) {
  if (auto folder = start_folder(start)) return folder;
  if (!start || start->empty()) return std::nullopt;
  const fs::path parent = path_from_utf8(*start).parent_path();
  std::error_code ec;
  if (parent.empty() || !fs::is_directory(parent, ec)) return std::nullopt;
  return parent;
}

Json show(App& app, const shell::PickRequest& request) {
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

Json pick_file(App& app, const std::string& title, const std::optional<std::string>& start) {
  return show_titled(app, false, title, folder_of(start));
}

namespace {

using TitledPicker = Json (*)(App&, const std::string&, const std::optional<std::string>&);

// A picker command that takes a title, then an optional start.
void add_titled_picker(CommandTable& table, const char* name, TitledPicker picker) {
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
