#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "log_line_sink.h"

namespace quorvane {

// Hands the watcher's batches on and remembers, for the last few logs, which
// file each was read from: the page knows a live line's log only by its
// fingerprint, and the history wants the session's file and channel.
// Thread-safe.
class FollowedLogs final : public LogLineSink {
 public:
  static constexpr std::size_t remembered = 16;

  explicit FollowedLogs(LogLineSink& next) : next_(next) {}
  void deliver(LogLineBatch batch) override;
  std::uint64_t reading_wanted() override { return next_.reading_wanted(); }
  // The file the log of fingerprint `fp` was read from, if it was lately.
  std::optional<std::string> path_of(const std::string& fp);

 private:
  LogLineSink& next_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> logs_;  // fingerprint, path; newest last
};

}  // namespace quorvane
