#include "log_line_queue.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace quorvane {

std::string log_lines_json(std::vector<std::string> lines) {
  nlohmann::json array = nlohmann::json::array();
  array.get_ref<nlohmann::json::array_t&>().reserve(lines.size());
  for (std::string& line : lines) {
    array.emplace_back(std::move(line));
  }
  // Undecodable bytes become U+FFFD instead of dropping the whole batch.
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

LogLineQueue::LogLineQueue(WebViewBackend& backend) : backend_(backend) {}

void LogLineQueue::deliver(std::vector<std::string> lines) {
  if (lines.empty()) {
    return;
  }
  {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return waiting_bytes_ <= max_waiting_bytes; });
    for (std::string& line : lines) {
      waiting_bytes_ += line.size();
      waiting_.push_back(std::move(line));
    }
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
    waiting_bytes_ -= bytes;
    more_waiting = !waiting_.empty();
    drain_scheduled_ = more_waiting;
  }
  drained_.notify_all();
  backend_.emit_event("log-line", log_lines_json(std::move(batch)));
  if (more_waiting) {
    backend_.dispatch([this] { drain(); });
  }
}

}  // namespace quorvane
