// System facts and error texts of the platform layer.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.hpp"

namespace tavo {
namespace {

TEST(ErrorText, DescriptionThenNumberOnOneLine) {
  for (int code : {2, 5}) {
    std::string text = platform::error_text(code);
    std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.front(), ' ');
  }
  // An error of the standard library's file work reads the same way.
  std::error_code ec;
  (void)std::filesystem::file_size(std::filesystem::temp_directory_path() / "tavo-no-such-file",
                                   ec);
  ASSERT_TRUE(ec);
  std::string text = platform::error_text(ec);
  EXPECT_NE(text.find(" (os error "), std::string::npos) << text;
  EXPECT_EQ(text.back(), ')') << text;
}

TEST(SystemFacts, PreciseTimeIsTheSystemTime) {
  auto now = std::chrono::system_clock::now();
  auto precise = platform::precise_now();
  EXPECT_LT(std::chrono::abs(precise - now), std::chrono::seconds(2));
}

TEST(SystemFacts, ProcessorsAndFeatures) {
  unsigned n = platform::logical_processors();
  EXPECT_GE(n, 1u);
  if (unsigned hw = std::thread::hardware_concurrency(); hw != 0) {
    EXPECT_EQ(n, hw);
  }
  // AVX2 and FMA count only where AVX (with the OS saving its registers) does.
  auto cpu = platform::cpu_features();
  if (cpu.avx2 || cpu.fma) {
    EXPECT_TRUE(cpu.avx);
  }
}

TEST(SystemFacts, UnsetVariableIsNone) {
  EXPECT_FALSE(platform::get_env("TAVO_SURELY_UNSET_VARIABLE").has_value());
  auto path = platform::get_env("PATH");
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(path->empty());
}

}  // namespace
}  // namespace tavo
