#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../platform/file_system.h"
#include "reported_log_position.h"

namespace quorvane {

// One report for the crew server, exactly as it goes out: the API path and the
// body text. The report id inside the body lets a server store a report that
// comes twice (its answer lost) once. The token is never part of it: a report is
// sent with the token of the moment it goes out.
struct OutgoingReport {
  std::string rid;
  std::string path;
  std::string body;

  friend bool operator==(const OutgoingReport&, const OutgoingReport&) = default;
};

// The reports that have not reached the crew server yet, kept across outages,
// restarts and crashes, together with how far the game's logs have been
// reported: one position for each of the few logs reported last, as the
// watcher may move between channels' logs and back.
//
// The file is a journal of one JSON object per line, appended and flushed to the
// disk before a call returns: a first line naming the format and its version,
// then a report added, a report gone (delivered, rejected or dropped), the log
// position reported. A file without the format line (an older one) is read and
// rewritten with it. A crash can only tear the last line;
// loading keeps every whole line and skips what is not, and the file is then
// replaced atomically by its live content (also whenever gone lines pile up),
// so nothing is ever appended behind a torn tail.
//
// Bounded: at most `max_reports` reports no older than `max_age_ms`, their lines
// at most `max_kept_bytes`; past that the oldest go, and how many went is told
// once through take_dropped. Only a regular file is read, and of it no more than
// such a journal can hold (`max_file_bytes`): a FIFO or a device would block the
// reader or feed it for ever.
//
// A write that fails (a full disk, a read-only folder) keeps the reports in
// memory; save_error tells why until a later write has put all of them on the
// disk. Every later call that writes, and oldest(), tries again.
//
// Thread-safe: the page's commands and the watcher thread share one outbox.
class ReportOutbox final : public ReportedLogPosition {
 public:
  // Its file's name in the settings folder.
  static constexpr const char* file_name = "outbox.jsonl";
  static constexpr std::size_t max_reports = 10'000;
  static constexpr std::int64_t max_age_ms = 14LL * 24 * 60 * 60 * 1000;
  // Logs whose reported position is kept; the one reported longest ago goes.
  static constexpr std::size_t max_reported_logs = 8;
  static constexpr std::size_t max_kept_bytes = std::size_t{32} << 20;
  // The live lines, as many lines of reports gone since (the file is rewritten
  // past that) and one more write of the most the outbox keeps.
  static constexpr std::size_t max_file_bytes = 3 * max_kept_bytes;
  // Milliseconds since the Unix epoch.
  using Clock = std::function<std::int64_t()>;

  // Nothing is read before the first call that needs the file.
  ReportOutbox(FileSystem& files, std::string path, Clock clock = system_clock_ms);

  // Keeps `reports` behind those already waiting and, in the same write, moves
  // the reported position of `reported`'s log there when given. A report id
  // already waiting is kept once.
  void add(const std::vector<OutgoingReport>& reports, const std::optional<LogPosition>& reported);
  // Forgets the reports with these ids (delivered, or refused for good); unknown
  // ids are ignored.
  void remove(const std::vector<std::string>& rids);
  // Up to `count` waiting reports, oldest first. Tries a failed write again.
  std::vector<OutgoingReport> oldest(std::size_t count);
  std::size_t pending();
  // How many reports were dropped by the bounds since the last call.
  std::size_t take_dropped();
  // The text of the last failed write while reports wait that are not all on the
  // disk; nullopt when the file holds what is kept.
  std::optional<std::string> save_error();

  std::uint64_t reported_up_to(const std::string& log) override;
  std::uint64_t take_over(const std::string& earlier, const std::string& log) override;

  static std::int64_t system_clock_ms();

 private:
  struct Waiting {
    OutgoingReport report;
    std::int64_t made_ms = 0;
    std::size_t line_bytes = 0;
  };

  void load_once();
  std::optional<std::string> read_file_bounded();
  void read_journal(std::string_view text);
  void apply_line(std::string_view line, bool first);
  void keep(OutgoingReport report, std::int64_t made_ms, std::size_t line_bytes);
  // Drops what is past the bounds, appending a "gone" line for each to `journal`.
  void enforce_bounds(std::string* journal);
  void forget(const std::string& rid, std::string* journal);
  // Moves the log's position there; true when it changed.
  bool keep_reported(const LogPosition& position);
  void write(const std::string& journal);
  void rewrite();

  FileSystem& files_;
  const std::string path_;
  const Clock clock_;
  bool loaded_ = false;
  // Set when the file is not the journal of what is held (none yet, a torn tail,
  // no format line, a failed write): the next write replaces it whole instead
  // of appending.
  bool file_stale_ = false;
  std::optional<std::string> save_error_;
  std::size_t lines_in_file_ = 0;
  std::size_t bytes_in_file_ = 0;
  std::size_t kept_bytes_ = 0;
  std::uint64_t next_sequence_ = 0;
  std::map<std::uint64_t, Waiting> waiting_;  // by the order they were added
  std::unordered_map<std::string, std::uint64_t> sequence_of_;
  // The newest last.
  std::vector<LogPosition> reported_;
  std::size_t dropped_ = 0;
  std::mutex mutex_;
};

}  // namespace quorvane
