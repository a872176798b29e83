#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../platform/environment.h"
#include "../platform/file_system.h"
#include "game_log_discovery.h"

namespace quorvane {

// The Wine and Proton prefixes of this user that exist, in the order they are
// searched: $WINEPREFIX, the prefix the community helper script remembers,
// ~/Games/star-citizen, Steam's Proton prefixes, ~/.wine. A prefix reached twice
// (Steam's library through a link, say) is listed once.
std::vector<std::string> find_wine_prefixes(ReadableFileSystem& native, Environment& environment);

// The game-log search of a Linux player, whose game runs under Wine or Proton:
// the configured path (a Linux path, or a Windows path inside a prefix) alone
// when it is a file, else, prefix by prefix, the logs in the helper script's
// game folder, then those discovery finds inside the prefix, the one to follow
// picked among them. Native Linux paths.
GameLogs find_game_logs_under_wine(ReadableFileSystem& native, Environment& environment,
                                   const std::optional<std::string>& configured_path);

// The log of those to follow.
std::optional<std::string> find_game_log_under_wine(
    ReadableFileSystem& native, Environment& environment,
    const std::optional<std::string>& configured_path);

}  // namespace quorvane
