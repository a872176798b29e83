#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../platform/file_system.h"
#include "line_filter.h"
#include "log_line_sink.h"
#include "log_tailer.h"
#include "reported_log_position.h"

namespace quorvane {

// The logs the game may be writing, in discovery's order, looked for afresh.
using ListGameLogs = std::function<std::vector<std::string>()>;

// A log to follow and where its lines go. `files`, `sink` and `reported` (how
// far earlier runs reported each log) must outlive whatever follows it.
struct FollowedGameLog {
  ReadableFileSystem& files;
  LogLineSink& sink;
  ReportedLogPosition& reported;
  // The log followed first.
  std::string path;
  // The logs looked at while it is quiet; empty: it is followed alone (a
  // configured path).
  ListGameLogs list_logs;
  // The lines handed on.
  LineFilter filter;
};

// Follows the log the game writes, across its channels: the player may start
// another channel (PTU, say) while the watcher follows the LIVE log. Once the
// followed log has been quiet for a minute, the others are looked at now and
// then; one written since the watcher began following and later than the
// followed one means the game writes there now, and the watcher moves to it,
// saying which channel in a batch of its own. Each log is read from its first
// byte with its own reported position, so what was reported of it stays so.
class GameLogFollower {
 public:
  static constexpr std::chrono::seconds quiet_before_looking{60};
  static constexpr std::chrono::seconds looking_interval{10};

  GameLogFollower(FollowedGameLog log, std::chrono::steady_clock::time_point now,
                  std::size_t chunk_size = LogTailer::default_chunk_size);

  void run_pass(std::chrono::steady_clock::time_point now);
  // Lines read from now on, of this log and of any it moves to, pass `filter`.
  void use_filter(LineFilter filter);
  const std::string& path() const { return path_; }

 private:
  void follow(std::string path, std::chrono::steady_clock::time_point now);
  void look_for_another_log(std::chrono::steady_clock::time_point now);

  ReadableFileSystem& files_;
  LogLineSink& sink_;
  ReportedLogPosition& reported_;
  const ListGameLogs list_logs_;
  LineFilter filter_;
  const std::size_t chunk_size_;
  std::string path_;
  std::optional<LogTailer> tailer_;
  std::chrono::steady_clock::time_point last_growth_;
  std::chrono::steady_clock::time_point next_look_;
  // When each other log had last been written as the watcher began following
  // this one: only a log written since can be where the game writes now.
  std::unordered_map<std::string, std::int64_t> written_when_followed_;
};

// Tells a thread resting between passes to end, waking it at once. A plain flag
// under a mutex, not a stop token: the MinGW-w64 build's condition_variable_any
// lost a stop request's wake-up now and then, and a join then waited for ever.
class StopSignal {
 public:
  void request();
  // Rests for `period` or until a stop is requested; true once it is.
  bool rest(std::chrono::milliseconds period);

 private:
  std::mutex mutex_;
  std::condition_variable requested_;
  bool stop_ = false;
};

// The watcher thread's body: follows `log`, a pass, then one second's rest,
// until `stop` is requested, which ends the rest at once. Every failure is
// absorbed by the pass and retried a second later. A filter put into
// `later_filters` is used from the next pass on; a new reading the sink wants
// (LogLineSink::reading_wanted) follows the log followed now from its first
// byte, as the first pass did.
void tail_game_log(StopSignal& stop, FollowedGameLog log, LineFilterSlot& later_filters);

}  // namespace quorvane
