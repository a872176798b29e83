#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reported_log_position.h"

namespace quorvane {

// The complete lines of one chunk of the log, in file order.
struct LogLineBatch {
  std::vector<std::string> lines;
  // How many of the first lines an earlier run reported already: replayed for
  // the feed, not to be reported again.
  std::size_t already_reported = 0;
  // Where the log stands behind the last line: what the page hands back with the
  // reports it made of these lines.
  LogPosition end;
  // Where each line ends in the log (the offset behind its line feed), one per
  // line: with the log's fingerprint, what names a line and the reports made of it.
  std::vector<std::uint64_t> line_ends;
  // Set, on a batch without lines, when the watcher has moved to the log of
  // another channel: that channel's name, for the feed.
  std::string switched_to;
  // The file the lines were read from, for the history's sessions.
  std::string path = {};
  // Which reading of the followed log from its first byte the batch belongs to
  // (see LogLineSink::reading_wanted).
  std::uint64_t reading = 0;
};

// Where the tailer hands its lines: one batch per chunk read, in file order.
// Called from the watcher thread; implementations must be thread-safe and deliver
// one "log-line" event per line, in order. A failed delivery is dropped.
class LogLineSink {
 public:
  virtual ~LogLineSink() = default;
  virtual void deliver(LogLineBatch batch) = 0;
  // The reading of the log the sink wants: when it is not the one the watcher
  // delivers, the watcher reads the followed log again from its first byte, as
  // at a start, and stamps that reading's batches with this number. A page that
  // replaced another needs the evening again (its handle, its feed). A sink
  // that hands the batches on to another asks that one.
  virtual std::uint64_t reading_wanted() { return 0; }
};

}  // namespace quorvane
