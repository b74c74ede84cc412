#pragma once
// Fills "{}" holes of a message template in order, the way every message text is written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavo {

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        next != values.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

// A byte count in MiB: whole MiB rounded to the nearest, ties to even, or with `decimals`
// places as printf rounds them.
inline std::string mib_text(uint64_t bytes, int decimals = 0) {
  const double mib = static_cast<double>(bytes) / 1048576.0;
  if (decimals <= 0) return std::to_string(static_cast<uint64_t>(std::nearbyint(mib)));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, mib);
  return text;
}

}  // namespace tavo
