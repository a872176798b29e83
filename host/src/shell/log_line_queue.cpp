#include "log_line_queue.h"

#include <utility>

#include "core/json_string.h"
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

std::size_t decimal_digits(std::uint64_t number) {
  std::size_t digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

std::string log_lines_text(const std::vector<LogLineBatch>& batches) {
  // Replayed lines come first in the log, so they are the first of any batch.
  std::size_t replayed = 0;
  std::size_t size = 64;
  bool all_replayed_so_far = true;
  for (const LogLineBatch& batch : batches) {
    if (all_replayed_so_far) replayed += batch.already_reported;
    all_replayed_so_far = all_replayed_so_far && batch.already_reported == batch.lines.size();
    for (const std::string& line : batch.lines) size += line.size() + 1;
  }
  const LogPosition end = batches.empty() ? LogPosition{} : batches.back().end;
  std::string text;
  text.reserve(size + end.log.size());
  text += R"({"replay":)" + std::to_string(replayed) + R"(,"log":)";
  append_json_string(text, end.log);
  text += R"(,"offset":)" + std::to_string(end.offset) + R"(,"ends":[)";
  const char* separator = "";
  for (const LogLineBatch& batch : batches) {
    for (const std::uint64_t line_end : batch.line_ends) {
      text.append(separator).append(std::to_string(line_end));
      separator = ",";
    }
  }
  text += "]";
  // A move to another channel's log comes in a batch of its own.
  if (!batches.empty() && !batches.back().switched_to.empty()) {
    text += R"(,"switched":)";
    append_json_string(text, batches.back().switched_to);
  }
  text += "}";
  for (const LogLineBatch& batch : batches) {
    for (const std::string& line : batch.lines) {
      text.push_back('\n');
      append_page_text(text, line);
    }
  }
  return text;
}

LogLineQueue::LogLineQueue(WebViewBackend& backend) : backend_(backend) {
  backend_.on_page_replaced("log-line", [this] { read_again(); });
}

std::uint64_t LogLineQueue::reading_wanted() {
  const std::lock_guard lock(mutex_);
  return reading_wanted_;
}

void LogLineQueue::read_again() {
  {
    const std::lock_guard lock(mutex_);
    ++reading_wanted_;
    waiting_.clear();
    waiting_bytes_ = 0;
    // The backend dropped what the old page held, unconfirmed.
    batches_with_page_ = 0;
  }
  drained_.notify_all();
}

void LogLineQueue::deliver(LogLineBatch batch) {
  if (batch.lines.empty() && batch.switched_to.empty()) {
    return;
  }
  std::size_t bytes = 0;
  for (const std::string& line : batch.lines) bytes += line.size();
  // Each line's end goes in the header: its digits and a comma.
  for (const std::uint64_t line_end : batch.line_ends) bytes += decimal_digits(line_end) + 1;
  {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return closed_ || waiting_bytes_ <= max_waiting_bytes; });
    if (closed_ || batch.reading < reading_wanted_) return;
    waiting_bytes_ += bytes;
    waiting_.push_back({std::move(batch), bytes});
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
  std::vector<LogLineBatch> batch;
  bool more_waiting = false;
  {
    std::lock_guard lock(mutex_);
    // Emptied by a new reading since the drain was asked for.
    if (waiting_.empty()) {
      drain_scheduled_ = false;
      return;
    }
    if (batches_with_page_ == max_batches_with_page) {
      drain_scheduled_ = false;  // batch_taken drains
      return;
    }
    std::size_t bytes = 0;
    // One text holds the lines of one log: its header names the log for all.
    while (!waiting_.empty() &&
           (batch.empty() || (bytes + waiting_.front().bytes <= max_batch_bytes &&
                              waiting_.front().batch.end.log == batch.back().end.log))) {
      bytes += waiting_.front().bytes;
      batch.push_back(std::move(waiting_.front().batch));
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
    // A drain still pending will use the freed place itself; one that stopped at the limit cleared
    // the flag, so a new one is needed.
    if (waiting_.empty() || drain_scheduled_) {
      return;
    }
    drain_scheduled_ = true;
  }
  backend_.dispatch([this] { drain(); });
}

}  // namespace quorvane
