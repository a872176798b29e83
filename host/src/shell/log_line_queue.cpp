#include "log_line_queue.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <utility>

namespace quorvane {

std::string log_line_script(const std::vector<std::string>& lines) {
  // Undecodable bytes become U+FFFD instead of dropping the whole batch.
  std::string array =
      nlohmann::json(lines).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.__quorvane_emit(\"log-line\"," + array + ");";
}

LogLineQueue::LogLineQueue(WebViewBackend& backend) : backend_(backend) {}

void LogLineQueue::deliver(std::vector<std::string> lines) {
  if (lines.empty()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    waiting_.insert(waiting_.end(), std::make_move_iterator(lines.begin()),
                    std::make_move_iterator(lines.end()));
    if (drain_scheduled_) {
      return;
    }
    drain_scheduled_ = true;
  }
  backend_.dispatch([this] { drain(); });
}

void LogLineQueue::drain() {
  std::vector<std::string> batch;
  bool more_waiting = false;
  {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    while (!waiting_.empty() &&
           (batch.empty() || bytes + waiting_.front().size() <= max_batch_bytes)) {
      bytes += waiting_.front().size();
      batch.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    more_waiting = !waiting_.empty();
    drain_scheduled_ = more_waiting;
  }
  backend_.evaluate_script(log_line_script(batch));
  if (more_waiting) {
    backend_.dispatch([this] { drain(); });
  }
}

}  // namespace quorvane
