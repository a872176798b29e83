#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::updater {

// A Semantic Versioning 2.0.0 version.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;

  std::string to_string() const;
};

// Strict reading: no leading zeros in numbers, non-empty identifiers of
// [0-9A-Za-z-]. Leading "v" characters are ignored, as release tags carry them.
std::optional<Version> parse_version(std::string_view text);

// Precedence by the SemVer rules, then build metadata as the last tie-break
// (a version without build metadata ranks first), so that two different texts
// never compare equal.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace quorvane::updater
