/*
 * Checks how an update manifest is read: which fields must be there, which may be missing or null,
 * and which download entry is chosen for this build. A table feeds whole JSON bodies to
 * read_manifest, whose result has two levels: no manifest at all for a malformed body, or a
 * manifest whose entry may be empty. Two smaller tests cover the release notes and the date format
 * that pub_date must have.
 */
#include <gtest/gtest.h>

#include "manifest.h"

namespace quorvane::updater {
namespace {

// The order is the preference: a manifest offering both keys yields the nsis entry, even when the
// plain key stands first in the JSON.
const std::vector<std::string> windows_keys = {"windows-x86_64-nsis", "windows-x86_64"};

// One body and its expected outcome. chosen_url matters just for valid bodies, and null there
// means that the manifest is good but offers nothing for this build.
struct ManifestCase {
  const char* name;
  const char* body;
  bool valid;
  const char* chosen_url;  // nullptr: no entry for this build
};

TEST(Manifest, ReadsTheFieldsByTheRules) {
  // A platforms object without this build's key is still valid, while an entry that is found but
  // lacks a signature spoils the whole manifest. Optional fields may be null, yet a wrong type in
  // them is refused. The row with name shows that it can stand in for version and that a leading v
  // is dropped, since the loop expects 0.2.3 throughout.
  const ManifestCase cases[] = {
      {"both keys, nsis first",
       R"({"version":"0.2.3","platforms":{"windows-x86_64":{"url":"b","signature":"s"},
           "windows-x86_64-nsis":{"url":"a","signature":"s"}}})",
       true, "a"},
      {"only the plain key",
       R"({"version":"0.2.3","platforms":{"windows-x86_64":{"url":"b","signature":"s"}}})", true,
       "b"},
      {"no key of this build",
       R"({"version":"0.2.3","platforms":{"linux-x86_64":{"url":"c","signature":"s"}}})", true,
       nullptr},
      {"top-level entry", R"({"version":"0.2.3","url":"t","signature":"s"})", true, "t"},
      {"name instead of version", R"({"name":"v0.2.3","url":"t","signature":"s"})", true, "t"},
      {"null optional fields",
       R"({"version":"0.2.3","notes":null,"pub_date":null,"url":"t","signature":"s"})", true, "t"},
      {"fields of others ignored", R"({"version":"0.2.3","url":"t","signature":"s","x":[1]})", true,
       "t"},
      {"valid pub_date",
       R"({"version":"0.2.3","pub_date":"2024-02-29T23:59:60.5+01:00","url":"t","signature":"s"})",
       true, "t"},
      {"no platforms, no url", R"({"version":"0.2.3","signature":"s"})", false, nullptr},
      {"no platforms, no signature", R"({"version":"0.2.3","url":"t"})", false, nullptr},
      {"platform entry without signature",
       R"({"version":"0.2.3","platforms":{"windows-x86_64":{"url":"b"}}})", false, nullptr},
      {"platform entry not an object", R"({"version":"0.2.3","platforms":{"windows-x86_64":"b"}})",
       false, nullptr},
      {"platforms not an object", R"({"version":"0.2.3","platforms":[]})", false, nullptr},
      {"url not a text", R"({"version":"0.2.3","url":1,"signature":"s"})", false, nullptr},
      {"unparsable pub_date",
       R"({"version":"0.2.3","pub_date":"yesterday","url":"t","signature":"s"})", false, nullptr},
      {"pub_date not a text", R"({"version":"0.2.3","pub_date":1,"url":"t","signature":"s"})",
       false, nullptr},
      {"notes not a text", R"({"version":"0.2.3","notes":1,"url":"t","signature":"s"})", false,
       nullptr},
      {"no version", R"({"url":"t","signature":"s"})", false, nullptr},
      {"version not semantic", R"({"version":"0.2","url":"t","signature":"s"})", false, nullptr},
      {"version a number", R"({"version":3,"url":"t","signature":"s"})", false, nullptr},
      {"not JSON", "<html>", false, nullptr},
      {"JSON but no object", R"(["0.2.3"])", false, nullptr},
      {"empty body", "", false, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto manifest = read_manifest(test.body, windows_keys);
    // A failed ASSERT leaves the whole test, so later rows do not run; the trace names the row
    // that failed. It also guards the dereferences below.
    ASSERT_EQ(manifest.has_value(), test.valid);
    if (!manifest) continue;
    EXPECT_EQ(manifest->version.to_string(), "0.2.3");
    ASSERT_EQ(manifest->entry.has_value(), test.chosen_url != nullptr);
    if (test.chosen_url) {
      EXPECT_EQ(manifest->entry->url, test.chosen_url);
    }
  }
}

TEST(Manifest, KeepsTheNotes) {
  const auto manifest = read_manifest(
      R"({"version":"0.2.3","notes":"Neu: Kram","url":"t","signature":"s"})", windows_keys);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->notes, "Neu: Kram");
  // Missing notes come back as an empty optional, not as an empty text.
  EXPECT_FALSE(
      read_manifest(R"({"version":"0.2.3","url":"t","signature":"s"})", windows_keys)->notes);
}

TEST(Manifest, AcceptsOnlyRfc3339DateTimes) {
  // Lower-case t and z, a space as separator and second 60 are allowed, and February 29 is
  // accepted for the leap year 2024.
  for (const char* text :
       {"2020-06-22T19:25:57Z", "2020-06-22t19:25:57z", "2020-06-22 19:25:57-07:30",
        "2020-06-22T19:25:57.123456789+00:00", "2024-02-29T00:00:00Z", "2016-12-31T23:59:60Z"}) {
    EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
  }
  // Near misses of the accepted forms: February 29 in 2023, June 31, hour 24, second 61, a dot
  // without digits, an offset without its colon or with hour 24, a trailing space, and years or
  // months with too few digits.
  for (const char* text :
       {"", "2020-06-22", "2020-06-22T19:25:57", "2020-06-22T19:25Z", "2020-13-01T00:00:00Z",
        "2023-02-29T00:00:00Z", "2020-06-31T00:00:00Z", "2020-06-22T24:00:00Z",
        "2020-06-22T19:60:00Z", "2020-06-22T19:25:61Z", "2020-06-22T19:25:57.Z",
        "2020-06-22T19:25:57+0100", "2020-06-22T19:25:57+24:00", "2020-06-22T19:25:57Z ",
        "20-06-22T19:25:57Z", "2020-6-22T19:25:57Z", "2020-06-22X19:25:57Z"}) {
    EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
  }
}

}  // namespace
}  // namespace quorvane::updater
