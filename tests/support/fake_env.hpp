#pragma once
// An environment made of a fixed table, for the code that reads variables through a lookup.
#include <map>
#include <optional>
#include <string>

#include "setup/tool_probe.hpp"

namespace tavo::testing {

inline setup::Environment fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace tavo::testing
