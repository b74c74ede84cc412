#pragma once
// What only the test shell may replace, read from TAVO_TEST_* variables so browser tests reach
// loopback servers instead of the code-hosting service. The product never reads them.
#include "main/download_checks.hpp"
#include "main/hosting.hpp"
#include "main/result.hpp"

namespace tavo::shell::http {

// The hosting addresses with TAVO_TEST_API_BASE, TAVO_TEST_WEB_BASE and TAVO_TEST_RAW_BASE put
// in where they are set. Each must be a scheme (http or https) and a host with an optional
// port, nothing behind it.
Result<HostingAddresses> hosting_from_test_env();

// The rows of the JSON file that TAVO_TEST_DOWNLOADS names, {"dlss": [{name, size, sha256}],
// "fsr": [...]}: each replaces the built-in size and digest of the file of that name. None
// when the variable is unset.
Result<DownloadChecks> download_checks_from_test_env();

}  // namespace tavo::shell::http
