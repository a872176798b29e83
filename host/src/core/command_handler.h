#pragma once

#include <string_view>

#include "game_log_discovery.h"
#include "log_line_sink.h"
#include "reply.h"
#include "settings_store.h"

namespace quorvane {

// The host's own commands: get_config, save_config, start_watcher, matched by
// exact name. Any other name is declined.
// `search` is how start_watcher looks for the game's log on this platform.
Reply handle_command(std::string_view name, std::string_view args_json,
                     const SettingsPlaces& places, LogLineSink& log_sink, GameLogSearch search);

}  // namespace quorvane
