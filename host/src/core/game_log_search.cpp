#include "game_log_search.h"

#include <utility>

#include "wine_game_log_search.h"

namespace quorvane {

GameLogSearch game_log_search(GameRuntime runtime, ReadableFileSystem& files,
                              Environment& environment) {
  if (runtime == GameRuntime::wine) {
    return [&files, &environment](const std::optional<std::string>& configured_path) {
      return find_game_logs_under_wine(files, environment, configured_path);
    };
  }
  return [&files, &environment](const std::optional<std::string>& configured_path) {
    if (configured_path && files.is_file(*configured_path)) return GameLogs{configured_path, {}};
    std::vector<std::string> found = find_game_logs(files, environment);
    return GameLogs{pick_game_log(files, found), std::move(found)};
  };
}

}  // namespace quorvane
