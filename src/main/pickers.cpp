/*
 * Turns a picker command into a native dialog request and its outcome into JSON. Both pickers fill
 * in a request, differing in whether a folder or a filtered file is wanted, and pass it to one
 * helper that shows the dialog. The commands check their arguments first, so a bad argument is an
 * error, while a dialog without a choice is a null result.
 */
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
  // The error code overload makes an unreadable path read as no folder instead of throwing.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

Json show(App& app, const shell::PickRequest& request) {
  // Without a shell there is no dialog to show; the caller gets the same null as for a dialog
  // closed without a choice.
  if (!app.has_shell()) return nullptr;
  auto chosen = app.shell().dialogs().pick(request);
  if (!chosen || chosen->empty()) return nullptr;
  return display_path(*chosen);
}

}  // namespace

Json pick_folder(App& app, const std::string& title, const std::optional<std::string>& start) {
  shell::PickRequest request;
  request.folder = true;
  request.title = title;
  request.start = start_folder(start);
  return show(app, request);
}

Json pick_nup(App& app, const std::optional<std::string>& start) {
  shell::PickRequest request;
  request.folder = false;
  request.title = "Choose your .nup package";
  request.filters = {shell::FileFilter{"NUP package", {"nup"}}};
  request.start = start_folder(start);
  return show(app, request);
}

void register_picker_commands(CommandTable& table) {
  table.add({"pick_folder", Runs::task, [](App& app, const Args& args) -> Result<Json> {
               auto title = args.text("title");
               if (!title) return std::move(title).take_error();
               auto start = args.optional_text("start");
               // Two layers: the outer result fails on a bad argument, the inner optional is empty
               // when no start was given.
               if (!start) return std::move(start).take_error();
               return pick_folder(app, *title, *start);
             }});
  table.add({"pick_nup", Runs::task, [](App& app, const Args& args) -> Result<Json> {
               auto start = args.optional_text("start");
               if (!start) return std::move(start).take_error();
               return pick_nup(app, *start);
             }});
}

}  // namespace tavo
