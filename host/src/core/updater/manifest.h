#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "semver.h"

namespace quorvane::updater {

// Where one platform's installer is and its minisign signature (base64).
struct InstallerEntry {
  std::string url;
  std::string signature;
};

// The release manifest the crew server publishes, reduced to what this build
// uses: its entry is already chosen by the build's platform keys.
struct ReleaseManifest {
  Version version;
  std::optional<std::string> notes;
  // nullopt when "platforms" names none of this build's keys.
  std::optional<InstallerEntry> entry;
};

// nullopt for a body that is not a valid manifest: not a JSON object, no
// "version" (or "name") text that is a semantic version, "notes" not a text,
// a "pub_date" that is not an RFC 3339 time, a platform entry without "url"
// and "signature" texts, or neither "platforms" nor top-level "url" and
// "signature".
std::optional<ReleaseManifest> read_manifest(std::string_view body,
                                             std::span<const std::string> platform_keys);

// "2020-06-22T19:25:57Z", "2020-06-22t19:25:57.123+02:00", ...
bool is_rfc3339_date_time(std::string_view text);

}  // namespace quorvane::updater
