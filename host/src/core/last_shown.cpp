#include "last_shown.h"

#include <array>

#include <nlohmann/json.hpp>

#include "../platform/platform_error.h"

namespace quorvane {

namespace {

using nlohmann::json;

constexpr std::string_view file_name = "last-shown.json";
constexpr std::array<const char*, 2> keys = {"notruf", "broadcast"};
// A "ts" or "id" is a number or a short text; the page cuts what it shows of a
// call to a few hundred characters.
constexpr std::size_t value_max_chars = 1024;
// The file holds two such values; anything much larger is not ours.
constexpr std::size_t file_max_bytes = std::size_t{16} * 1024;

json kept_record(const SettingsPlaces& places, const std::string& path) {
  json record = {{"notruf", nullptr}, {"broadcast", nullptr}};
  // Only a regular file: a FIFO in its place would hold the command worker.
  if (!places.files.is_file(path)) return record;
  const std::optional<std::string> text = places.files.read_file(path);
  if (!text || text->size() > file_max_bytes) return record;
  const json kept = json::parse(*text, nullptr, false);
  if (!kept.is_object()) return record;
  for (const char* key : keys) {
    if (kept.contains(key)) record[key] = kept[key];
  }
  return record;
}

}  // namespace

std::string read_last_shown(const SettingsPlaces& places) {
  return kept_record(places, settings_folder_file(places, file_name)).dump();
}

std::string keep_last_shown(const SettingsPlaces& places, std::string_view args_json) {
  const json args = json::parse(args_json);
  const std::string path = settings_folder_file(places, file_name);
  json record = kept_record(places, path);
  bool changed = false;
  for (const char* key : keys) {
    if (!args.is_object() || !args.contains(key)) continue;
    if (args[key].dump().size() > value_max_chars) {
      throw PlatformError(std::string("last_shown: ") + key + " is too long to keep");
    }
    changed = changed || record[key] != args[key];
    record[key] = args[key];
  }
  if (changed) places.files.replace_file(path, record.dump() + "\n");
  return record.dump();
}

}  // namespace quorvane
