#include "watcher.h"

#include <system_error>

#include "game_log_follower.h"

namespace quorvane {

bool start_watcher_once(std::atomic<bool>& started,
                        const std::function<std::optional<std::string>()>& load_log_path,
                        const std::function<void(GameLogs logs)>& launch,
                        const GameLogSearch& search) {
  if (started.load()) return true;
  GameLogs logs = search(load_log_path());
  if (!logs.followed) return false;
  // Two calls may both have got this far; only the one that sets the flag
  // starts a thread, the other finds the watcher running.
  bool expected = false;
  if (!started.compare_exchange_strong(expected, true)) return true;
  try {
    launch(std::move(logs));
  } catch (const std::system_error&) {
    // No thread could be made: nothing runs, so say so and let a later call try.
    started.store(false);
    return false;
  }
  return true;
}

Watcher::Watcher(ReadableFileSystem& files, LogLineSink& sink, ReportedLogPosition& reported,
                 GameLogSearch search)
    : files_(files), sink_(sink), reported_(reported), search_(std::move(search)) {}

Watcher::~Watcher() {
  stop_.request();
  if (thread_.joinable()) thread_.join();
}

bool Watcher::start(const std::function<std::optional<std::string>()>& load_log_path,
                    LineFilter filter) {
  if (started_.load()) {
    later_filters_.put(std::move(filter));
    return true;
  }
  return start_watcher_once(
      started_, load_log_path,
      [this, &filter](GameLogs logs) {
        ListGameLogs list_logs;
        if (!logs.found.empty()) {
          list_logs = [this] { return search_(std::nullopt).found; };
        }
        thread_ = std::thread(tail_game_log, std::ref(stop_),
                              FollowedGameLog{.files = files_,
                                              .sink = sink_,
                                              .reported = reported_,
                                              .path = std::move(*logs.followed),
                                              .list_logs = std::move(list_logs),
                                              .filter = std::move(filter)},
                              std::ref(later_filters_));
      },
      search_);
}

}  // namespace quorvane
