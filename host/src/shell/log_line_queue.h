#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/log_line_sink.h"
#include "web_view_backend.h"

namespace quorvane {

// Carries "log-line" events from the watcher thread to the page. Batches wait in
// one queue; a single drain on the UI thread sends everything waiting (whole
// batches, up to a size cap per evaluation) as one text of lines, which the
// bridge script splits and hands to the listeners one line at a time. One evaluation per line would
// be far too slow for a log replayed at start. Only a few batches are with the page at a time: the
// rest waits here, and past a bound in the file, until it has taken them. A page
// that replaces another gets the log again from its first byte: what waited for
// the old one is dropped.
class LogLineQueue final : public LogLineSink {
 public:
  // Bytes of line text (and of the lines' ends in the header) per evaluation;
  // the rest goes in the next drain. A batch
  // is never split, so that each evaluation ends where the log's position is
  // known: one larger than this (a chunk of the log ends with a long line) goes
  // alone.
  static constexpr std::size_t max_batch_bytes = 1 << 20;
  // Line text the watcher may have waiting before its next delivery waits for
  // drains: a large log replayed at start then stays in the file instead of
  // piling up in memory faster than the page takes it.
  static constexpr std::size_t max_waiting_bytes = 4 * max_batch_bytes;
  // Batches sent and not yet taken by the page: two keep it busy while the next
  // is made ready, and keep a page that is held (a dialog open, a script
  // stopped) from gathering the whole log in the web view's message queues.
  static constexpr int max_batches_with_page = 2;

  explicit LogLineQueue(WebViewBackend& backend);
  // Called from the watcher thread, never from the UI thread: it may wait
  // there for drains.
  void deliver(LogLineBatch batch) override;
  std::uint64_t reading_wanted() override;
  // Once the UI thread takes no more drains (the window has closed): a delivery
  // waiting for room goes on, and every delivery from now on is dropped, so the
  // watcher can stop.
  void close();

 private:
  void drain();
  void batch_taken();
  // UI thread: drops what waits and asks the watcher for a new reading.
  void read_again();

  WebViewBackend& backend_;
  std::mutex mutex_;
  std::condition_variable drained_;
  struct Waiting {
    LogLineBatch batch;
    std::size_t bytes = 0;
  };
  std::deque<Waiting> waiting_;
  std::size_t waiting_bytes_ = 0;
  bool drain_scheduled_ = false;
  int batches_with_page_ = 0;
  bool closed_ = false;
  // Batches of an earlier reading are the old page's: dropped.
  std::uint64_t reading_wanted_ = 0;
};

// `batches` (in file order) as the page gets them: one text, its lines separated
// by line feeds. The first line is a JSON object: "replay", how many of the lines
// after it an earlier run has reported already, "log" and "offset", where the
// log stands behind the last line, and "ends", where each line ends in it (the
// batches are of one log); and "switched", the channel, when the watcher has
// moved to another channel's log. Then the lines, each valid UTF-8 without NUL
// or line feed (U+FFFD stands in for those). The bridge script reads it; both
// window shells hand it over unchanged.
std::string log_lines_text(const std::vector<LogLineBatch>& batches);

}  // namespace quorvane
