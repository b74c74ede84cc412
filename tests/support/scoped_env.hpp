#pragma once
// One of the test process's own environment variables set (or removed) for a scope, and put
// back as it was afterwards. Children started meanwhile inherit the change.
#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.hpp"

namespace tavo::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), saved_(platform::get_env(name_)) {
    set(value);
  }
  ~ScopedEnv() { set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value) const {
#ifdef _WIN32
    auto wide = [](const std::string& text) {
      std::wstring out(text.size() + 1, L'\0');
      int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()));
      out.resize(static_cast<size_t>(n));
      return out;
    };
    ::SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(*value).c_str() : nullptr);
#else
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
#endif
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace tavo::testing
