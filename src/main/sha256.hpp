#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits: of bytes in memory (code patches,
// cheats) and of files read a piece at a time (downloads, update packages).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/result.hpp"

namespace tavo {

std::string sha256_hex(std::string_view bytes);
// A digest that a platform::Sha256 finished.
std::string hex(const std::array<uint8_t, 32>& digest);

// Reads the file 1 MiB at a time, so memory does not grow with its size. Fails with
// "cannot read {}: {}".
Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace tavo
