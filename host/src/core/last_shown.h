#pragma once

#include <string>
#include <string_view>

#include "settings_store.h"

namespace quorvane {

// The MAYDAY call and the broadcast the page showed last (the crew server's
// "ts" and "id", any JSON values), kept across runs in a small file of their
// own beside the settings: a restart does not sound them again.

// The kept record as compact JSON, {"broadcast":…,"notruf":…}, null for what
// was never kept; a missing, unreadable or damaged file keeps nothing.
std::string read_last_shown(const SettingsPlaces& places);

// Keeps the "notruf" and "broadcast" of `args_json` that it names (the others
// stay as kept) and answers the record as read_last_shown does. Throws
// PlatformError when the file cannot be written, or for a value longer than a
// crew server's "ts" or "id" could sensibly be (nothing is kept then); a JSON
// error for arguments that are not JSON.
std::string keep_last_shown(const SettingsPlaces& places, std::string_view args_json);

}  // namespace quorvane
