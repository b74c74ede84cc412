#pragma once
// The limit of a download whose size is not known, for every download the launcher makes.
#include <cstdint>

namespace tavo {

// Where a download whose size is not known (a release that states none) stops: far above any
// package of the launcher, so only a body without end reaches it. Tests lower it through
// `App::set_unknown_size_limit`.
inline constexpr uint64_t kUnknownSizeLimit = uint64_t{2} << 30;  // 2 GiB

}  // namespace tavo
