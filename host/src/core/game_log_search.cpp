#include "game_log_search.h"

#include "wine_game_log_search.h"

namespace quorvane {

GameLogSearch game_log_search(GameRuntime runtime, ReadableFileSystem& files,
                              Environment& environment) {
  if (runtime == GameRuntime::wine) {
    return [&files, &environment](const std::optional<std::string>& configured_path) {
      return find_game_log_under_wine(files, environment, configured_path);
    };
  }
  return [&files, &environment](const std::optional<std::string>& configured_path) {
    return find_game_log(files, environment, configured_path);
  };
}

}  // namespace quorvane
