#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "../platform/file_system.h"
#include "game_log_discovery.h"
#include "log_line_sink.h"

namespace quorvane {

// Starts following the game's log once per process. True when the watcher runs
// (already, or from now on); false when no log was found, in which case a later
// call tries again with the settings as they are then. `load_log_path` gives the
// settings' logPath (nullopt for null) and is not called once the watcher runs.
// The watcher thread keeps using `files` and `sink` until the process ends, so
// they must live that long.
bool start_watcher(FileSystem& files, LogLineSink& sink,
                   const std::function<std::optional<std::string>()>& load_log_path,
                   GameLogSearch search);

// The start logic behind start_watcher, with the started flag and the way the
// watcher thread is launched passed in, so tests can drive it repeatedly.
// `launch` gets the found path; it may throw std::system_error when no thread
// can be created.
bool start_watcher_once(std::atomic<bool>& started, FileSystem& files,
                        const std::function<std::optional<std::string>()>& load_log_path,
                        const std::function<void(std::string path)>& launch,
                        GameLogSearch search = find_game_log);

}  // namespace quorvane
