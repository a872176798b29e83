#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/log_line_sink.h"
#include "web_view_backend.h"

namespace quorvane {

// Carries "log-line" events from the watcher thread to the page. Lines wait in
// one queue; a single drain on the UI thread sends everything waiting (up to a
// size cap per script) as one array, which the bridge script hands to the
// listeners one line at a time. One script per line would be far too slow for a
// log replayed at start.
class LogLineQueue final : public LogLineSink {
 public:
  // Bytes of line text per script; the rest goes in the next drain.
  static constexpr std::size_t max_batch_bytes = 1 << 20;

  explicit LogLineQueue(WebViewBackend& backend);
  void deliver(std::vector<std::string> lines) override;

 private:
  void drain();

  WebViewBackend& backend_;
  std::mutex mutex_;
  std::deque<std::string> waiting_;
  bool drain_scheduled_ = false;
};

// The script that hands `lines` to the page's "log-line" listeners.
std::string log_line_script(const std::vector<std::string>& lines);

}  // namespace quorvane
