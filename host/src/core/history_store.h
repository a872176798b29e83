#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

class SqliteDatabase;

// The game log an event came from: its fingerprint names the session.
struct HistoryLog {
  std::string fp;
  std::string path;
  std::string channel;
};

// One event as the page showed it. `rid` is its report id (log fingerprint,
// offset, type), which keeps an event once however often it is kept.
struct HistoryEvent {
  std::string rid;
  std::uint64_t offset = 0;
  std::string type;
  // The line's own time stamp, in ms since the epoch; nullopt without one.
  std::optional<std::int64_t> time;
  std::string player;
  std::string loc;
  std::string detail;

  friend bool operator==(const HistoryEvent&, const HistoryEvent&) = default;
};

using TypeCounts = std::vector<std::pair<std::string, std::int64_t>>;

struct HistorySession {
  HistoryLog log;
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  std::vector<std::string> handles;
  TypeCounts counts;
  std::int64_t total = 0;
};

struct HistoryDay {
  std::string day;  // YYYY-MM-DD, local time
  TypeCounts counts;
};

// Which events of a session: of these types (all when empty), whose location or
// detail holds `text` (plain text, letters of either case), in log order.
struct HistoryQuery {
  std::string fp;
  std::vector<std::string> types;
  std::string text;
};

struct HistoryPage {
  std::int64_t total = 0;
  std::vector<HistoryEvent> events;
};

enum class HistoryState { ok, paused, unavailable };

struct HistoryStatus {
  std::int64_t events = 0;
  std::int64_t sessions = 0;
  std::int64_t dropped = 0;
  HistoryState state = HistoryState::ok;
  std::optional<std::string> notice;
};

struct KeepResult {
  std::int64_t kept = 0;
  // A German text for the pilot, given once: what happened to the history.
  std::optional<std::string> notice;
};

struct HistoryLimits {
  std::int64_t max_events = 5'000'000;
  std::chrono::milliseconds retry_after{60'000};
};

// The pilot's own history of events, one SQLite file in the settings folder (WAL,
// the schema's version in user_version). Each game log is a session, keyed by
// its fingerprint, with its channel, first and last line time, handles and
// counts by type; each event is keyed by its report id.
//
// The history never stands in anyone's way, so it absorbs its own failures:
// - a file that cannot be opened or is damaged is moved aside (its name given
//   the time) and a new one started; the pilot is told once;
// - a full disk pauses keeping (told once); keeping is tried again once
//   `retry_after` has passed, and what was not kept meanwhile comes again with
//   the log's replay at the next start. Any other failure to write does the
//   same, the history then "unavailable";
// - at most `max_events` are kept: past that the oldest sessions go (never the
//   one being kept) down to nine tenths of it, counted in `dropped` and told.
// Reads answer empty while the file cannot be had.
//
// Thread-safe: the commands and the import share one store.
class HistoryStore {
 public:
  static constexpr const char* file_name = "history.sqlite3";
  static constexpr int schema_version = 2;

  using Limits = HistoryLimits;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit HistoryStore(std::string path, Limits limits = Limits{},
                        Clock clock = std::chrono::steady_clock::now);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  KeepResult keep(const HistoryLog& log, const std::vector<HistoryEvent>& events);
  // Newest first by first line time; only those that began before `before`.
  std::vector<HistorySession> sessions(std::size_t limit, std::optional<std::int64_t> before);
  // The days of the last `days` (today included) that have events, oldest first.
  std::vector<HistoryDay> days(int days);
  HistoryPage events(const HistoryQuery& query, std::size_t from, std::size_t limit);
  // Every event `query` matches, in log order, a page at a time; false from
  // `each` stops. Answers false when the history could not be read.
  bool each_event(const HistoryQuery& query, const std::function<bool(const HistoryEvent&)>& each);
  void clear();
  HistoryStatus status();

  // Whether the log of fingerprint `fp` was read in whole at this size.
  bool imported(const std::string& fp, std::uint64_t size);
  void mark_imported(const HistoryLog& log, std::uint64_t size);

 private:
  SqliteDatabase* database();
  void open();
  void move_aside();
  void failed(int code, const char* during);
  KeepResult keep_in(SqliteDatabase& db, const HistoryLog& log,
                     const std::vector<HistoryEvent>& events);
  void trim(const std::string& kept_fp);
  template <typename Work>
  auto with_database(Work work, decltype(work(std::declval<SqliteDatabase&>())) otherwise);

  std::mutex mutex_;
  const std::string path_;
  const Limits limits_;
  const Clock clock_;
  std::unique_ptr<SqliteDatabase> db_;
  HistoryState state_ = HistoryState::ok;
  std::chrono::steady_clock::time_point retry_at_{};
  std::optional<std::string> notice_;   // the standing one, for status
  std::optional<std::string> to_tell_;  // not yet told through keep
  std::int64_t events_ = 0;
  std::int64_t dropped_ = 0;
};

}  // namespace quorvane
