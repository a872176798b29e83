#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// A place in one game log: which file (a fingerprint of its first line, since the
// game starts a new Game.log each session) and the byte offset behind a line.
struct LogPosition {
  std::string log;
  std::uint64_t offset = 0;

  friend bool operator==(const LogPosition&, const LogPosition&) = default;
};

// How far an earlier run reported a log: the lines up to that offset became
// reports then and are not reported again when the log is replayed at start.
class ReportedLogPosition {
 public:
  virtual ~ReportedLogPosition() = default;
  // The offset behind the last line of `log` already reported; 0 for a log
  // never reported.
  virtual std::uint64_t reported_up_to(const std::string& log) = 0;
};

}  // namespace quorvane
