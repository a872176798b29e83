/*
 * Checks how version texts are parsed, ordered and written back. Most tests go through parsed(),
 * which reports a text that fails to parse and carries on with a default Version, while the
 * rejection test calls parse_version directly.
 */
#include <gtest/gtest.h>

#include "semver.h"

namespace quorvane::updater {
namespace {

Version parsed(const char* text) {
  const auto version = parse_version(text);
  EXPECT_TRUE(version) << text;
  return version.value_or(Version{});
}

// Numeric parts rank by value, not as text: 1.0.0-9 is below 1.0.0-10. The last chain ends at the
// largest unsigned 64-bit number.
TEST(Version, RanksEachVersionBelowTheNext) {
  // The SemVer ordering example, the release's own cases and the build tie-break.
  const std::vector<std::vector<const char*>> ascending = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"0.2.2-rc.1", "0.2.2", "0.2.3-beta.1", "v0.2.3", "0.10.0"},
      {"0.2.2", "0.2.2+1", "0.2.2+2", "0.2.2+10", "0.2.2+10.a", "0.2.2+a"},
      {"0.2.2-rc.1", "0.2.2-rc.1+build", "0.2.2"},
      {"1.0.0-9", "1.0.0-10", "1.0.0-a", "1.0.0-a-b", "1.0.0-b"},
      {"9.0.0", "10.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& chain : ascending) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      // Compares every pair in both directions, not just neighbours, so an ordering that is not
      // transitive shows up too.
      for (std::size_t j = i + 1; j < chain.size(); ++j) {
        EXPECT_TRUE(compare_versions(parsed(chain[i]), parsed(chain[j])) < 0)
            << chain[i] << " < " << chain[j];
        EXPECT_TRUE(compare_versions(parsed(chain[j]), parsed(chain[i])) > 0)
            << chain[j] << " > " << chain[i];
      }
    }
  }
}

TEST(Version, TreatsLeadingVAsAbsent) {
  EXPECT_TRUE(compare_versions(parsed("v0.2.2"), parsed("0.2.2")) == 0);
  EXPECT_TRUE(compare_versions(parsed("vvv0.2.2"), parsed("0.2.2")) == 0);
  EXPECT_EQ(parsed("v0.2.3").to_string(), "0.2.3");
}

TEST(Version, WritesBackWhatItRead) {
  // Build parts may have leading zeros, and 001 must not come back as 1; 0a is allowed because it
  // is not purely numeric.
  for (const char* text : {"0.2.3", "1.2.3-rc.1+build.5", "1.0.0+001", "1.0.0-0a.x-y"}) {
    EXPECT_EQ(parsed(text).to_string(), text);
  }
}

TEST(Version, RejectsTextsThatAreNoSemanticVersion) {
  // 18446744073709551616 is one more than 64 bits hold, so it must be refused, not wrapped to 0.
  for (const char* text :
       {"",       "v",          "1",         "1.2",         "1.2.3.4",
        "01.2.3", "1.02.3",     "1.2.03",    "1.2.3-",      "1.2.3-01",
        "1.2.3+", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a..b",  " 1.2.3",
        "1.2.3 ", "V1.2.3",     "-1.2.3",    "1.2.3-rc.1+", "18446744073709551616.0.0",
        "1.2.x",  "1..2.3"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quorvane::updater
