#include "log_line_queue.h"

#include <utility>

#include "core/utf8.h"

namespace quorvane {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The line as page text, replacing what cannot cross: bytes that are not UTF-8
// (one U+FFFD per maximal invalid subpart), NUL, which would end the string on
// its way into the web view, and a line feed, which separates the lines.
void append_page_text(std::string& text, std::string_view line) {
  if (line.find('\0') == std::string_view::npos && line.find('\n') == std::string_view::npos &&
      is_valid_utf8(line)) {
    text.append(line);
    return;
  }
  for (std::size_t at = 0; at < line.size();) {
    const Utf8Step step = utf8_step(line.substr(at));
    if (step.code_point && *step.code_point != U'\0' && *step.code_point != U'\n') {
      text.append(line.substr(at, step.length));
    } else {
      text.append(replacement_character);
    }
    at += step.length;
  }
}

}  // namespace

std::string log_lines_text(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    append_page_text(text, lines[i]);
  }
  return text;
}

LogLineQueue::LogLineQueue(WebViewBackend& backend) : backend_(backend) {}

void LogLineQueue::deliver(std::vector<std::string> lines) {
  if (lines.empty()) {
    return;
  }
  {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return closed_ || waiting_bytes_ <= max_waiting_bytes; });
    if (closed_) return;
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

void LogLineQueue::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  drained_.notify_all();
}

void LogLineQueue::drain() {
  std::vector<std::string> batch;
  bool more_waiting = false;
  {
    std::lock_guard lock(mutex_);
    if (batches_with_page_ == max_batches_with_page) {
      drain_scheduled_ = false;  // batch_taken drains
      return;
    }
    std::size_t bytes = 0;
    while (!waiting_.empty() &&
           (batch.empty() || bytes + waiting_.front().size() <= max_batch_bytes)) {
      bytes += waiting_.front().size();
      batch.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    waiting_bytes_ -= bytes;
    ++batches_with_page_;
    more_waiting = !waiting_.empty();
    drain_scheduled_ = more_waiting;
  }
  drained_.notify_all();
  backend_.emit_event("log-line", log_lines_text(batch), [this] { batch_taken(); });
  if (more_waiting) {
    backend_.dispatch([this] { drain(); });
  }
}

void LogLineQueue::batch_taken() {
  {
    std::lock_guard lock(mutex_);
    --batches_with_page_;
    if (waiting_.empty() || drain_scheduled_) {
      return;
    }
    drain_scheduled_ = true;
  }
  backend_.dispatch([this] { drain(); });
}

}  // namespace quorvane
