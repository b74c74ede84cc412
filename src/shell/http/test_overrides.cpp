/*
 * Reads the TAVO_TEST_* environment variables into hosting addresses and into expected sizes and
 * digests of downloads. Both entry points start from default values and replace just what is set.
 * Both stop at the first bad value with an error that names the variable, so a caller gets a
 * complete result or none.
 */
#include "shell/http/test_overrides.hpp"

#include <string>
#include <string_view>

#include "main/json.hpp"
#include "main/utf8_text.hpp"
#include "platform/platform.hpp"
#include "play/play_files.hpp"

namespace tavo::shell::http {

namespace {

// "http://host" or "https://host:port": a base that only a path may follow.
bool is_base_address(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("http://")) rest = text.substr(7);
  else if (text.starts_with("https://")) rest = text.substr(8);
  else return false;
  if (rest.empty()) return false;
  for (char c : rest) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!plain) return false;
  }
  return true;
}

// An unset variable counts as success and leaves `into` with its default; a rejected value leaves
// it untouched too.
Status take(const char* name, std::string& into) {
  auto value = platform::get_env(name);
  if (!value) return {};
  if (!is_base_address(*value))
    return fail(std::string(name) + " must be a scheme and a host with an optional port, such as http://127.0.0.1:8123, not " + *value);
  into = *value;
  return {};
}

constexpr const char* kDownloadsVariable = "TAVO_TEST_DOWNLOADS";

Error bad_downloads(const std::string& why) {
  return fail(std::string(kDownloadsVariable) + ": " + why);
}

bool is_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The first bad row fails the whole list, so no partial list gets out. An empty list is valid and
// gives no rows; `kind` serves the error texts.
Result<std::vector<ExpectedFile>> expected_rows(const Json& list, const char* kind) {
  std::vector<ExpectedFile> rows;
  if (!list.is_array()) return bad_downloads(std::string(kind) + " must be a list");
  for (const Json& row : list) {
    // The order of these tests matters: `row` is const, and [] on a const object requires the key
    // to exist, so contains() has to come before each use of it.
    if (!row.is_object() || !row.contains("name") || !row["name"].is_string() || !row.contains("size") ||
        !row["size"].is_number_unsigned() || !row.contains("sha256") || !row["sha256"].is_string())
      return bad_downloads(std::string("every ") + kind + " row needs a name (text), a size (bytes) and a sha256 (text)");
    ExpectedFile file{row["name"].get<std::string>(), row["size"].get<uint64_t>(), row["sha256"].get<std::string>()};
    // An empty digest stands for a file this build cannot verify.
    if (!file.sha256.empty() && !is_digest(file.sha256))
      return bad_downloads("the sha256 of " + file.name + " must be 64 lower-case hexadecimal digits or empty");
    rows.push_back(std::move(file));
  }
  return rows;
}

}  // namespace

Result<DownloadChecks> download_checks_from_test_env() {
  auto file = platform::get_env(kDownloadsVariable);
  if (!file) return DownloadChecks{};
  auto text = read_file_bytes(path_from_utf8(*file));
  if (!text) return bad_downloads("cannot read " + *file + ": " + text.error());
  // The last argument turns parse exceptions off: malformed text gives a discarded value, which
  // the next line reports.
  const Json parsed = Json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return bad_downloads(*file + " must hold one JSON object");
  DownloadChecks checks;
  for (auto [kind, rows] : {std::pair{"dlss", &checks.dlss}, std::pair{"fsr", &checks.fsr}}) {
    // A kind that is left out keeps its empty list, so a file with just "dlss" changes nothing for
    // FSR. Other keys are ignored.
    if (!parsed.contains(kind)) continue;
    auto read = expected_rows(parsed[kind], kind);
    if (!read) return std::move(read).take_error();
    *rows = std::move(*read);
  }
  return checks;
}

Result<HostingAddresses> hosting_from_test_env() {
  HostingAddresses hosting;
  // Each variable is paired with a pointer to the field it fills. An error on a later one discards
  // the fields already filled.
  for (auto [name, field] : {std::pair{"TAVO_TEST_API_BASE", &hosting.api_base},
                             std::pair{"TAVO_TEST_WEB_BASE", &hosting.web_base},
                             std::pair{"TAVO_TEST_RAW_BASE", &hosting.raw_base}}) {
    if (Status s = take(name, *field); !s) return std::move(s).take_error();
  }
  return hosting;
}

}  // namespace tavo::shell::http
