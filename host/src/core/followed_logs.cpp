/*
 * Notes which path a batch's log fingerprint came from, then passes the batch on, for path_of to
 * look up.
 */
#include "followed_logs.h"

#include <algorithm>

namespace quorvane {

void FollowedLogs::deliver(LogLineBatch batch) {
  if (!batch.end.log.empty() && !batch.path.empty()) {
    const std::lock_guard lock(mutex_);
    if (logs_.empty() || logs_.back().first != batch.end.log) {
      // A log returned to moves to the back, so a seventeenth pushes out the one left longest ago.
      std::erase_if(logs_, [&](const auto& log) { return log.first == batch.end.log; });
      logs_.emplace_back(batch.end.log, batch.path);
      if (logs_.size() > remembered) logs_.pop_front();
    }
  }
  // Runs after the lock is released, so the next sink may call path_of without deadlock.
  next_.deliver(std::move(batch));
}

std::optional<std::string> FollowedLogs::path_of(const std::string& fp) {
  const std::lock_guard lock(mutex_);
  const auto found =
      std::find_if(logs_.rbegin(), logs_.rend(), [&](const auto& log) { return log.first == fp; });
  if (found == logs_.rend()) return std::nullopt;
  return found->second;
}

}  // namespace quorvane
