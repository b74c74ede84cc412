/*
 * Checks how raw processor features become a build flavour or a refusal to start Set up.
 * cpu_features_from joins the raw flags with an optional list of features to treat as missing;
 * build_flavour and setup_refusal then decide from its result. Most cases start from the made-up
 * processor of modern() and take features away, so they do not depend on the machine, while the
 * last test asks the real one.
 */
#include "setup/cpu_check.hpp"

#include <gtest/gtest.h>

namespace tavo::setup {
namespace {

// Does not mention cx16, though the features made from this value have it unless the forced list
// names it.
platform::CpuFeatures modern() {
  platform::CpuFeatures raw;
  raw.avx = raw.avx2 = raw.fma = true;
  raw.ssse3 = raw.sse41 = raw.sse42 = raw.popcnt = true;
  return raw;
}

// The 48 bytes of the brand leaves: padding spaces in front, NULs behind.
std::string brand_bytes(const std::string& name) {
  // With three spaces in front, a name longer than 45 characters would lose its end.
  std::string raw = "   " + name;
  raw.resize(48, '\0');
  return raw;
}

// The braces mark where refusal() puts the missing features.
const char* kTail =
    " does not support {}, which the lifted game code needs. The build needs a processor with CMPXCHG16B, "
    "SSE4.2 and POPCNT: an Intel Core i3 / i5 / i7 (2008) or newer, or an AMD FX (2011) / Ryzen or newer. Older "
    "processors (Core 2, AMD Phenom and Athlon II) cannot run it, so Set up is not started.";

// Works on a copy of the text, so each call finds the braces again. Without them in the text,
// replace would throw.
std::string refusal(const std::string& subject, const std::string& missing) {
  std::string tail = kTail;
  tail.replace(tail.find("{}"), 2, missing);
  return subject + tail;
}

TEST(CpuFeatures, FromTheProcessorAndTheForcedList) {
  platform::CpuFeatures raw = modern();
  raw.brand = brand_bytes("Example CPU @ 3.0GHz");
  CpuFeatures cpu = cpu_features_from(raw, std::nullopt);
  EXPECT_EQ(cpu.brand, "Example CPU @ 3.0GHz");
  EXPECT_TRUE(cpu.fma && cpu.avx && cpu.cx16 && cpu.sse42 && cpu.popcnt);

  raw.sse41 = false;  // SSE4.2 counts only with SSSE3 and SSE4.1
  EXPECT_FALSE(cpu_features_from(raw, std::nullopt).sse42);
  // Put back because the cases below start from the same raw value.
  raw.sse41 = true;

  struct Case {
    const char* list;
    bool fma, avx, cx16, sse42, popcnt;
  };
  // Names in the list only take features away. Spaces and case do not matter, sse4.2 and sse42
  // mean the same, and unknown or empty entries are skipped. Naming avx also removes fma, but not
  // the other way round.
  const Case cases[] = {
      {"fma", false, true, true, true, true},
      {"avx", false, false, true, true, true},
      {" CX16 ", true, true, false, true, true},
      {"sse4.2, POPCNT", true, true, true, false, false},
      {"sse42,,unknown,", true, true, true, false, true},
      {"", true, true, true, true, true},
  };
  for (const auto& c : cases) {
    CpuFeatures forced = cpu_features_from(raw, std::string(c.list));
    EXPECT_EQ(forced.fma, c.fma) << c.list;
    EXPECT_EQ(forced.avx, c.avx) << c.list;
    EXPECT_EQ(forced.cx16, c.cx16) << c.list;
    EXPECT_EQ(forced.sse42, c.sse42) << c.list;
    EXPECT_EQ(forced.popcnt, c.popcnt) << c.list;
  }
  // A value that is not Unicode changes nothing.
  EXPECT_TRUE(cpu_features_from(raw, std::string("fma\xFF")).fma);
}

TEST(CpuFlavour, DetectedOrForced) {
  CpuFeatures cpu = cpu_features_from(modern(), std::nullopt);
  EXPECT_EQ(build_flavour(cpu, std::nullopt), "fma");

  CpuFeatures no_popcnt = cpu;
  no_popcnt.popcnt = false;
  // A missing POPCNT neither changes the flavour nor leads to a refusal while AVX and FMA are
  // there.
  EXPECT_EQ(build_flavour(no_popcnt, std::nullopt), "fma");
  EXPECT_EQ(setup_refusal(no_popcnt), std::nullopt);

  CpuFeatures no_fma = cpu_features_from(modern(), std::string("fma"));
  EXPECT_EQ(build_flavour(no_fma, std::nullopt), "compat");
  CpuFeatures no_avx = cpu_features_from(modern(), std::string("avx"));
  EXPECT_EQ(build_flavour(no_avx, std::nullopt), "compat");
  EXPECT_EQ(setup_refusal(no_avx), std::nullopt);

  CpuFeatures no_cx16 = cpu_features_from(modern(), std::string("cx16"));
  // Without CMPXCHG16B no flavour is detected, yet a forced one is still taken as given.
  EXPECT_EQ(build_flavour(no_cx16, std::nullopt), std::nullopt);
  EXPECT_EQ(build_flavour(no_cx16, std::string("compat")), "compat");

  // Forced: trimmed, any case, even against the processor.
  EXPECT_EQ(build_flavour(no_fma, std::string("  FMA \t")), "fma");
  EXPECT_EQ(forced_flavour(std::string("Compat")), "compat");
  // An unknown name counts as nothing forced.
  EXPECT_EQ(forced_flavour(std::string("avx2")), std::nullopt);
  EXPECT_EQ(forced_flavour(std::nullopt), std::nullopt);
}

TEST(CpuCheck, RefusalTexts) {
  platform::CpuFeatures raw = modern();
  raw.brand = brand_bytes("Old Chip");
  CpuFeatures old = cpu_features_from(raw, std::string(" SSE4.2 , popcnt "));
  // The missing features are joined in a fixed form whatever the list's spelling, and the brand
  // appears in brackets. Without a brand, as below, the brackets go too.
  EXPECT_EQ(setup_refusal(old), refusal("This PC's processor (Old Chip)", "SSE4.2, POPCNT"));

  CpuFeatures no_cx16 = cpu_features_from(modern(), std::string("cx16"));
  EXPECT_EQ(setup_refusal(no_cx16), refusal("This PC's processor", "CMPXCHG16B"));

  // POPCNT alone is missing, and so are AVX and FMA: no way to run the game.
  CpuFeatures none = cpu_features_from(modern(), std::string("popcnt,avx"));
  // AVX is missing as well but is not named, since the compat flavour does without it.
  EXPECT_EQ(setup_refusal(none), refusal("This PC's processor", "POPCNT"));
}

TEST(CpuCheck, ThisMachine) {
  // Whatever this processor is, the three answers agree with each other.
  CpuFeatures cpu = probe_cpu();
  auto refused = check_cpu_for_setup();
  EXPECT_EQ(refused.has_value(), setup_refusal(cpu).has_value());
  // Checked one way only: no refusal must mean that a flavour exists, while a refusal says nothing
  // here about the flavour.
  if (!refused) {
    EXPECT_TRUE(cpu_build_flavour().has_value());
  }
}

}  // namespace
}  // namespace tavo::setup
