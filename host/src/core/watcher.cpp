#include "watcher.h"

#include <system_error>
#include <thread>

#include "game_log_discovery.h"
#include "log_tailer.h"

namespace quorvane {
namespace {

std::atomic<bool> WATCHER_STARTED{false};

}  // namespace

bool start_watcher_once(std::atomic<bool>& started, FileSystem& files,
                        const std::function<std::optional<std::string>()>& load_log_path,
                        const std::function<void(std::string path)>& launch, GameLogSearch search) {
  if (started.load()) return true;
  std::optional<std::string> log = search(files, load_log_path());
  if (!log) return false;
  // Two calls may both have got this far; only the one that sets the flag
  // starts a thread, the other finds the watcher running.
  bool expected = false;
  if (!started.compare_exchange_strong(expected, true)) return true;
  try {
    launch(std::move(*log));
  } catch (const std::system_error&) {
    // No thread could be made: nothing runs, so say so and let a later call try.
    started.store(false);
    return false;
  }
  return true;
}

bool start_watcher(FileSystem& files, LogLineSink& sink,
                   const std::function<std::optional<std::string>()>& load_log_path,
                   GameLogSearch search) {
  return start_watcher_once(
      WATCHER_STARTED, files, load_log_path,
      [&](std::string path) {
        std::thread(tail_game_log, std::ref(files), std::ref(sink), std::move(path)).detach();
      },
      search);
}

}  // namespace quorvane
