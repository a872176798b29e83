/*
 * Parses a release manifest strictly and keeps its version, its notes and at most one installer
 * entry. The entry comes either from the top level or, when "platforms" is present, from the first
 * matching platform key. A malformed field makes the whole manifest invalid, whereas a missing
 * platform only leaves the entry empty.
 */
#include "manifest.h"

#include <nlohmann/json.hpp>

namespace quorvane::updater {
namespace {

using nlohmann::json;

std::optional<std::string> text_field(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// An optional field given as null counts as absent.
bool has_field(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && !found->is_null();
}

std::optional<InstallerEntry> read_entry(const json& object) {
  if (!object.is_object()) return std::nullopt;
  auto url = text_field(object, "url");
  auto signature = text_field(object, "signature");
  if (!url || !signature) return std::nullopt;
  return InstallerEntry{std::move(*url), std::move(*signature)};
}

}  // namespace

std::optional<ReleaseManifest> read_manifest(std::string_view body,
                                             std::span<const std::string> platform_keys) {
  // The last argument turns parse exceptions off; malformed text yields a discarded value, which
  // fails the object test below.
  const json manifest = json::parse(body.begin(), body.end(), nullptr, false);
  if (!manifest.is_object()) return std::nullopt;

  // A "version" of the wrong type does not fall back to "name": it fails.
  const char* version_key = has_field(manifest, "version") ? "version" : "name";
  const auto version_text = text_field(manifest, version_key);
  if (!version_text) return std::nullopt;
  auto version = parse_version(*version_text);
  if (!version) return std::nullopt;

  ReleaseManifest release{std::move(*version), std::nullopt, std::nullopt};
  // text_field answers nullopt for absent and mistyped fields alike, so presence is tested first.
  if (has_field(manifest, "notes")) {
    release.notes = text_field(manifest, "notes");
    if (!release.notes) return std::nullopt;
  }
  if (has_field(manifest, "pub_date")) {
    const auto date = text_field(manifest, "pub_date");
    if (!date || !is_rfc3339_date_time(*date)) return std::nullopt;
  }

  if (!has_field(manifest, "platforms")) {
    release.entry = read_entry(manifest);
    if (!release.entry) return std::nullopt;
    return release;
  }
  const json& platforms = manifest.at("platforms");
  if (!platforms.is_object()) return std::nullopt;
  // Entries of other platforms are checked too, so the read_entry below cannot fail for a key that
  // is found.
  for (const json& platform_entry : platforms) {
    if (!read_entry(platform_entry)) return std::nullopt;
  }
  // The order of the keys is their preference.
  for (const std::string& key : platform_keys) {
    if (const auto found = platforms.find(key); found != platforms.end()) {
      release.entry = read_entry(*found);
      break;
    }
  }
  return release;
}

}  // namespace quorvane::updater
