#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "../platform/file_system.h"
#include "game_log_follower.h"
#include "game_log_search.h"
#include "log_line_sink.h"
#include "reported_log_position.h"

namespace quorvane {

// Follows the game's log on a thread of its own, from the first start that finds
// a log until the watcher is destroyed. `files` (through which the log is read),
// `sink` and `reported` (how far earlier runs reported the log) must outlive it.
class Watcher {
 public:
  // `search` is how the game's log is looked for on this platform.
  Watcher(ReadableFileSystem& files, LogLineSink& sink, ReportedLogPosition& reported,
          GameLogSearch search);
  // Stops the thread, waking it from its rest at once, and waits for it; a
  // delivery the sink holds back must have been released before.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // True when the watcher runs (already, or from now on); false when no log was
  // found, in which case a later call tries again with the settings as they are
  // then. `load_log_path` gives the settings' logPath (nullopt for null) and is
  // not called once the watcher runs. Calls may race: one thread starts. The
  // watcher hands on the lines `filter` passes; a later call's filter replaces it
  // from the watcher's next pass on.
  // A log discovery found may give way to another channel's (GameLogFollower);
  // a configured one is followed alone.
  bool start(const std::function<std::optional<std::string>()>& load_log_path,
             LineFilter filter = {});

 private:
  ReadableFileSystem& files_;
  LogLineSink& sink_;
  ReportedLogPosition& reported_;
  GameLogSearch search_;
  std::atomic<bool> started_{false};
  StopSignal stop_;
  LineFilterSlot later_filters_;
  std::thread thread_;
};

// The start logic behind Watcher::start, with the started flag and the way the
// watcher thread is launched passed in, so tests can drive it repeatedly.
// `launch` gets what the search found, a log to follow among it; it may throw
// std::system_error when no thread can be created.
bool start_watcher_once(std::atomic<bool>& started,
                        const std::function<std::optional<std::string>()>& load_log_path,
                        const std::function<void(GameLogs logs)>& launch,
                        const GameLogSearch& search);

}  // namespace quorvane
