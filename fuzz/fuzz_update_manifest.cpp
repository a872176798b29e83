// The release manifest reader and the version rules over hostile server replies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "manifest.h"
#include "semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> keys = {"windows-x86_64-nsis", "windows-x86_64"};
  if (const auto manifest = quorvane::updater::read_manifest(body, keys)) {
    // What was read writes back to a version that reads again as the same.
    const auto again = quorvane::updater::parse_version(manifest->version.to_string());
    if (!again || quorvane::updater::compare_versions(*again, manifest->version) != 0) {
      __builtin_trap();
    }
  }
  if (const auto version = quorvane::updater::parse_version(body)) {
    (void)quorvane::updater::compare_versions(*version, *version);
  }
  (void)quorvane::updater::is_rfc3339_date_time(body);
  return 0;
}
