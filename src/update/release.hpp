#pragma once
// The launcher's releases as the code-hosting service lists them: versions, one release turned
// into a Release record, and the choice of the newest release from the list. Pure functions over
// text and JSON, so the list parser can be fuzzed on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/json.hpp"
#include "main/result.hpp"

namespace tavo::update {

// The launcher's own source repository, owner and name.
inline constexpr std::string_view kReleaseRepository = "Vantor512/tavo-do2-recomp";

struct Release {
  std::string version;
  std::string name;
  std::string notes;
  std::string page;
  std::string asset_name;
  std::string asset_url;
  uint64_t size = 0;
  std::string sha256;

  bool operator==(const Release&) const = default;
};

Json to_json(const Release& release);
// The `release` argument of start_update: an object with all eight keys, `size` a
// non-negative integer; otherwise the reader's complaint.
Result<Release> read_release_argument(const Json& value);

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;

  auto operator<=>(const Version&) const = default;
};

// "1.2.3-beta" is (1, 2, 3), " v1.4 " is (1, 4, 0), "2.0-rc1" is (2, 0, 0); "", "abc" and ".5"
// are no versions.
std::optional<Version> parse_version(std::string_view text);

// One release object of the API, with its package asset chosen.
Release parse_release(const Json& object);

// The release that a release list answer offers: the newest non-draft release of a list, or a
// single release object as it is. The failure texts are the ones the user sees.
Result<Release> parse_release_list(std::string_view answer);

}  // namespace tavo::update
