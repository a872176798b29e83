#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../platform/environment.h"
#include "../platform/file_system.h"

namespace quorvane {

// The Wine and Proton prefixes of this user that exist, in the order they are
// searched: $WINEPREFIX, the prefix the community helper script remembers,
// ~/Games/star-citizen, Steam's Proton prefixes, ~/.wine. A prefix reached twice
// (Steam's library through a link, say) is listed once.
std::vector<std::string> find_wine_prefixes(ReadableFileSystem& native, Environment& environment);

// The game-log search of a Linux player, whose game runs under Wine or Proton:
// the configured path (a Linux path, or a Windows path inside a prefix), then,
// prefix by prefix, the helper script's game folder, the launcher logs and the
// usual install folders of that prefix. The result is a native Linux path.
std::optional<std::string> find_game_log_under_wine(
    ReadableFileSystem& native, Environment& environment,
    const std::optional<std::string>& configured_path);

}  // namespace quorvane
