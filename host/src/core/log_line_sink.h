#pragma once

#include <string>
#include <vector>

namespace quorvane {

// Where the tailer hands its lines: one batch per chunk read, in file order.
// Called from the watcher thread; implementations must be thread-safe and deliver
// one "log-line" event per line, in order. A failed delivery is dropped.
class LogLineSink {
 public:
  virtual ~LogLineSink() = default;
  virtual void deliver(std::vector<std::string> lines) = 0;
};

}  // namespace quorvane
