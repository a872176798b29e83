#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/environment.h"
#include "../platform/file_system.h"

namespace quorvane {

// What a search found: the log to follow now (nullopt when there is none) and
// the logs discovery found, in its order, which the watcher looks at again
// while the followed one is quiet. A configured path that is a file is followed
// alone, never switched away from: `found` is then empty.
struct GameLogs {
  std::optional<std::string> followed;
  std::vector<std::string> found;
};

// How a system looks for the game's logs, given the configured path.
using GameLogSearch = std::function<GameLogs(const std::optional<std::string>& configured_path)>;

// The search where the game runs as `runtime` says. On Windows: the configured
// path alone when it is a file, else the logs find_game_logs finds, the one to
// follow picked by pick_game_log. Under Wine or Proton: find_game_logs_under_wine.
// `files` and `environment` must outlive the search.
GameLogSearch game_log_search(GameRuntime runtime, ReadableFileSystem& files,
                              Environment& environment);

// Logs written within this long of each other count as written together.
constexpr std::int64_t logs_written_together_ms = std::int64_t{5} * 60 * 1000;

// The log the game writes, of `logs` (in discovery's order): the game writes one
// channel's log at a time, so a log written clearly later than the others wins;
// among those written together with the latest, the order decides. A log whose
// time cannot be read counts as the oldest.
std::optional<std::string> pick_game_log(ReadableFileSystem& files,
                                         const std::vector<std::string>& logs);

// The channel a log belongs to: the name of the folder holding it ("PTU").
std::string channel_of(std::string_view log_path);

// The search's steps on Windows paths (game_log_search.cpp).

// The game's logs that exist, in discovery's order: the channel folders of the
// install folders named in the launcher's own logs (the launcher's folder is in
// "APPDATA"), then the usual install locations on drives C: to H:, each channel
// by channel. Every failure just passes on to the next candidate.
std::vector<std::string> find_game_logs(ReadableFileSystem& files, Environment& environment);

// The channel folders' "Game.log" files under the install folder, in channel order.
std::vector<std::string> find_in_channel_folders(ReadableFileSystem& files,
                                                 const std::string& install_folder);

// The install folder a launcher log's text mentions: the last valid candidate,
// or nullopt when it mentions none.
std::optional<std::string> find_install_folder(std::string_view launcher_log_text);

// The search of a Linux player, whose game runs under Wine or Proton
// (wine_game_log_search.cpp).

// The Wine and Proton prefixes of this user that exist, in the order they are
// searched: $WINEPREFIX, the prefix the community helper script remembers,
// ~/Games/star-citizen, Steam's Proton prefixes, ~/.wine. A prefix reached twice
// (Steam's library through a link, say) is listed once.
std::vector<std::string> find_wine_prefixes(ReadableFileSystem& native, Environment& environment);

// The configured path (a Linux path, or a Windows path inside a prefix) alone
// when it is a file, else, prefix by prefix, the logs in the helper script's
// game folder, then those find_game_logs finds inside the prefix, the one to
// follow picked among them. Native Linux paths.
GameLogs find_game_logs_under_wine(ReadableFileSystem& native, Environment& environment,
                                   const std::optional<std::string>& configured_path);

}  // namespace quorvane
