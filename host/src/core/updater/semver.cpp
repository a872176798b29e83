/*
 * Reads semantic versions, writes them back and puts them in order. parse_version peels the text
 * from its end: build metadata first, then the pre-release, then the three numbers.
 * compare_versions works the other way, from the major number down to the build metadata.
 * Identifiers stay text throughout, so a numeric one may be longer than 64 bits can hold.
 */
#include "semver.h"

#include <algorithm>

namespace quorvane::updater {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. At the last digit of
    // 18446744073709551615 the bound equals the value and passes; a final 6 lowers the bound by
    // one and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers' checks then reject them, as in "1.0.0-".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numbers_strict) {
  std::vector<std::string> identifiers;
  for (std::string_view part : split(text, '.')) {
    if (!is_identifier(part)) return std::nullopt;
    // In strict mode "01" is refused, while "0" and "01a" are accepted.
    if (numbers_strict && is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    identifiers.emplace_back(part);
  }
  return identifiers;
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers;
// numbers are compared by length first, since build metadata may keep leading zeros.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // "007" becomes "7". A text of zeros only finds no other digit, so the clamp to its size
    // leaves it empty, which ranks below every other number.
    const auto a_digits = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const auto b_digits = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    if (a_digits.size() != b_digits.size()) return a_digits.size() <=> b_digits.size();
    // At equal length, text order is numeric order, so no conversion can overflow.
    if (const auto order = a_digits.compare(b_digits); order != 0) return order <=> 0;
    // The values are equal here; fewer leading zeros rank first, "1" before "01".
    return a.size() <=> b.size();
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(const std::vector<std::string>& a,
                                              const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When the shared part is equal, the shorter list ranks first: alpha before alpha.1.
  return a.size() <=> b.size();
}

}  // namespace

std::string Version::to_string() const {
  std::string text =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  // The first identifier follows the marker and the others a dot, so "rc" and "1" are written as
  // "-rc.1".
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    text += (i == 0 ? '-' : '.') + pre_release[i];
  }
  for (std::size_t i = 0; i < build.size(); ++i) {
    text += (i == 0 ? '+' : '.') + build[i];
  }
  return text;
}

std::optional<Version> parse_version(std::string_view text) {
  // A text of nothing but "v" is clamped to empty and fails the three-part test below.
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  Version version;
  // The plus is sought before the dash because build metadata may hold hyphens: in "1.0.0+a-b" the
  // dash starts no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-rc-1" has the pre-release "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (const auto order = a.major <=> b.major; order != 0) return order;
  if (const auto order = a.minor <=> b.minor; order != 0) return order;
  if (const auto order = a.patch <=> b.patch; order != 0) return order;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = compare_identifier_lists(a.pre_release, b.pre_release); order != 0) {
    return order;
  }
  // Build metadata counts here, so the updater takes 1.0.0+2 as newer than a running 1.0.0+1.
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace quorvane::updater
