#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// A place in one game log: which file (its fingerprint: its first line and the
// file's identity, since the game starts a new Game.log each session, often with
// the same first line) and the byte offset behind a line.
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
  // Moves what was reported under `earlier` (the name an older version of the
  // program gave the log) to `log`, and answers that offset: one log alone can
  // take it over. 0, with nothing moved, when `earlier` was never reported.
  virtual std::uint64_t take_over(const std::string& earlier, const std::string& log) = 0;
};

}  // namespace quorvane
