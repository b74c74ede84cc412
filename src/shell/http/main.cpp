// tavo-launcher-http: the launcher's core behind the loopback test shell, for browser tests.
#include <iostream>

#include "main/startup.hpp"
#include "shell/http/http_options.hpp"
#include "shell/http/http_shell.hpp"
#include "shell/http/test_overrides.hpp"

int main(int argc, char** argv) {
  auto options = tavo::shell::http::parse_http_options(argc, argv);
  if (!options) {
    std::cerr << options.error() << '\n' << tavo::shell::http::kUsage << std::endl;
    return 2;
  }
  // The test settings are read before the core starts, so a bad one ends the process with 2, just
  // as a bad argument does.
  auto hosting = tavo::shell::http::hosting_from_test_env();
  if (!hosting) {
    std::cerr << hosting.error() << std::endl;
    return 2;
  }
  auto checks = tavo::shell::http::download_checks_from_test_env();
  if (!checks) {
    std::cerr << checks.error() << std::endl;
    return 2;
  }
  // The factory holds options by reference, which is valid because main's frame outlives the call
  // to launcher_main; hosting and checks are moved in and must not be used afterwards.
  return tavo::launcher_main(
      [&options](tavo::shell::Hooks hooks) {
        return tavo::shell::http::HttpShell::create(std::move(hooks), *options);
      },
      std::move(*hosting), std::move(*checks));
}
