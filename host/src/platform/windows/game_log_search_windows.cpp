#include "../platform.h"
#include "core/game_log_discovery.h"

namespace quorvane {

// On Windows the game's own folders are searched as they are.
std::optional<std::string> find_game_log_on_this_system(
    FileSystem& files, const std::optional<std::string>& configured_path) {
  return find_game_log(files, configured_path);
}

}  // namespace quorvane
