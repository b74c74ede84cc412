/*
 * Finds out whether a newer launcher release is published. The check_update command takes the
 * running version, has curl fetch the release list on the blocking pool, lets the list parser
 * choose one release, and compares the two versions. A failed query ends the command with the text
 * for the user, so an UpdateCheck is built only from a release that was actually read.
 */
#include "update/release_check.hpp"

#include "fetch/curl.hpp"
#include "fetch/tool_run.hpp"
#include "main/dispatcher.hpp"
#include "main/format.hpp"
#include "shell/manifest.hpp"

namespace tavo::update {
namespace {

// Twenty releases with their notes are a few hundred KiB; more than this is no release list.
constexpr uint64_t kReleaseListLimit = 8 << 20;

}  // namespace

Json to_json(const UpdateCheck& check) {
  return Json{{"current", check.current},
              {"latest", check.latest ? to_json(*check.latest) : Json(nullptr)},
              {"newer", check.newer},
              {"package", check.package}};
}

std::string current_version(const EnvLookup& env) {
  if (auto pretend = env("PYLK_LAUNCHER_PRETEND_VERSION"); pretend && parse_version(*pretend)) return *pretend;
  return std::string(manifest::kVersion);
}

platform::ProcessSpec release_query_command(const HostingAddresses& hosting) {
  platform::ProcessSpec spec = fetch::curl_command();
  // The path begins with a slash, so api_base must not end with one.
  const std::string url = hosting.api_base + fill("/repos/{}/releases?per_page=20", {kReleaseRepository});
  for (const char* arg : {"--retry", "2", "--retry-all-errors", "--max-time", "30", "--header",
                          "Accept: application/vnd.github+json"})
    spec.args.emplace_back(arg);
  for (auto& arg : fetch::curl_url_arguments(url, hosting)) spec.args.push_back(std::move(arg));
  return spec;
}

Result<Release> fetch_latest_release(const HostingAddresses& hosting) {
  const platform::ProcessSpec spec = release_query_command(hosting);
  auto run = fetch::run_tool(spec, kReleaseListLimit);
  if (!run) return fail(fill("cannot run {}: {}", {fetch::tool_name(spec), run.error()}));
  // A cut answer is reported before the exit code is looked at, so the size is named as the cause
  // even when curl also ended with an error.
  if (run->out_cut)
    return fail(fill("GitHub sent an unexpected answer: it is larger than {} MiB.", {std::to_string(kReleaseListLimit >> 20)}));
  if (run->code != 0) return fail(fetch::curl_failure("Could not reach GitHub: ", run->code, run->err));
  return parse_release_list(run->out);
}

UpdateCheck update_check_for(std::string current, Release latest, bool package) {
  UpdateCheck check;
  // Both versions are parsed before the strings are moved into the result. If either does not
  // parse, newer stays false. The parts compare as numbers: 1.10.0 is newer than 1.9.3. A suffix
  // does not count, so 2.0 is not newer than 2.0-rc1, both being (2, 0, 0).
  auto mine = parse_version(current);
  auto theirs = parse_version(latest.version);
  check.newer = mine && theirs && *theirs > *mine;
  check.current = std::move(current);
  check.latest = std::move(latest);
  check.package = package;
  return check;
}

void register_release_commands(CommandTable& table) {
  table.add({"check_update", Runs::task, [](App& app, const Args&) -> Result<Json> {
               std::string current = current_version(platform::get_env);
               const bool package = Install::current().release();
               const HostingAddresses hosting = app.hosting();
               // The call hands back the finished result, so the local hosting addresses outlive
               // the task that refers to them.
               auto latest = app.on_blocking_pool([&hosting] { return fetch_latest_release(hosting); });
               if (!latest) return std::move(latest).take_error();
               return to_json(update_check_for(std::move(current), std::move(*latest), package));
             }});
}

}  // namespace tavo::update
