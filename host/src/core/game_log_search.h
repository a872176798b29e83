#pragma once

#include "../platform/environment.h"
#include "../platform/file_system.h"
#include "game_log_discovery.h"

namespace quorvane {

// The search where the game runs as `runtime` says: find_game_logs on Windows,
// find_game_logs_under_wine where it runs under Wine or Proton. `files` and
// `environment` must outlive the search.
GameLogSearch game_log_search(GameRuntime runtime, ReadableFileSystem& files,
                              Environment& environment);

}  // namespace quorvane
