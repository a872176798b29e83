/*
 * Keeps game events in one SQLite file and answers queries about them by session, day and filter.
 * Each public method takes the mutex and, when it has work for the file, passes it as a lambda to
 * one wrapper, which opens the connection on demand and turns an SqliteError into a fallback
 * answer. Writing a batch updates events, session totals and quarter-hour counts in one
 * transaction, so the counts can be read instead of the events. The number of events is held in
 * memory, changed only after a commit, and decides when old sessions are trimmed. Notices for the
 * pilot wait until the next keep.
 */
#include "history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "history_text_match.h"
#include "sqlite_database.h"

namespace quorvane {

namespace {

// Offsets and times are 64-bit in the file as everywhere else; line ends past
// 2^63 do not occur.
constexpr const char* schema = R"(
CREATE TABLE sessions(
  fp TEXT PRIMARY KEY, path TEXT NOT NULL, channel TEXT NOT NULL,
  first INTEGER, last INTEGER, total INTEGER NOT NULL DEFAULT 0, imported_size INTEGER);
CREATE INDEX sessions_by_first ON sessions(first);
CREATE TABLE session_handles(
  fp TEXT NOT NULL, handle TEXT NOT NULL, PRIMARY KEY(fp, handle)) WITHOUT ROWID;
CREATE TABLE session_counts(
  fp TEXT NOT NULL, type TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY(fp, type)) WITHOUT ROWID;
CREATE TABLE events(
  rid TEXT PRIMARY KEY, fp TEXT NOT NULL, line_end INTEGER NOT NULL, type TEXT NOT NULL,
  time INTEGER, player TEXT NOT NULL, loc TEXT NOT NULL, detail TEXT NOT NULL);
CREATE INDEX events_by_session ON events(fp, line_end, rid);
CREATE INDEX events_by_time ON events(time, type);
)";

// Since version 2: the events of each quarter hour by type, kept as events are
// kept, so the chart's days come from a few thousand rows however many events
// there are (a local day begins on a quarter hour in every time zone).
constexpr const char* quarter_counts_schema = R"(
CREATE TABLE quarter_counts(
  quarter INTEGER NOT NULL, type TEXT NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY(quarter, type)) WITHOUT ROWID;
)";
// Times are cut to quarters by integer division: 1,700,000,100,000 ms gives quarter 1,888,889, as
// does every time in the 900 s after it. The SQL in this file spells the same width as 900000 (ms)
// or 900 (s), so a new width has to reach those statements and the rows already stored.
constexpr std::int64_t quarter_ms = 900'000;

// Never two at once on one machine: the single instance sees to that. Another
// process that reads the file (a check by hand) is waited for a moment.
constexpr int busy_wait_ms = 2000;

// A path built from a plain std::string is read in the platform's narrow encoding, on Windows a
// code page; the u8string says that the bytes are UTF-8, so names with umlauts survive.
std::filesystem::path path_from_utf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// "history.sqlite3" → "history-damaged-20270104-211530.sqlite3", beside it.
std::string aside_name(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  // The two platforms' calls take their arguments in opposite order. Both fill this local struct
  // rather than the buffer std::localtime shares between threads.
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string suffix = ".sqlite3";
  // A path without the suffix is used whole as the stem, so the result ends in ".sqlite3" either
  // way.
  const std::string stem =
      path.ends_with(suffix) ? path.substr(0, path.size() - suffix.size()) : path;
  return stem + "-damaged-" + stamp + suffix;
}

// A rename that fails leaves the file where it is; the next open meets it again.
bool rename_file(const std::string& from, const std::string& to) {
  // The error_code overload reports failure without throwing; callers run inside catch blocks for
  // SqliteError and expect a plain answer.
  std::error_code error;
  std::filesystem::rename(path_from_utf8(from), path_from_utf8(to), error);
  return !error;
}

// An error while looking, such as a folder that cannot be read, answers false like a missing file.
bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path_from_utf8(path), error);
}

std::string file_name_of(const std::string& path) {
  // The cast turns char8_t into char for the message text. The temporary u8string lives until the
  // returned string has copied its characters.
  return reinterpret_cast<const char*>(path_from_utf8(path).filename().u8string().c_str());
}

// `sql` must end with the opening parenthesis, which is closed here: "type IN (" with a count of 2
// becomes "type IN (?,?)".
std::string with_placeholders(std::string sql, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
  return sql + ")";
}

// The WHERE clause of a query and its values, bound in order from parameter 1.
struct Filter {
  // Holds only fixed SQL text and question marks; whatever the query brings goes into `values`. A
  // condition added to one needs its values added to the other in the same place.
  std::string where;
  std::vector<std::string> values;
};

Filter filter_of(const HistoryQuery& query) {
  Filter filter{"fp = ?", {query.fp}};
  // No types means no condition, hence events of every type.
  if (!query.types.empty()) {
    filter.where += with_placeholders(" AND type IN (", query.types.size());
    filter.values.insert(filter.values.end(), query.types.begin(), query.types.end());
  }
  if (!query.text.empty()) {
    filter.where += " AND (history_holds(loc, ?) OR history_holds(detail, ?))";
    // The needle is folded once here, since history_holds expects it folded and runs for each row
    // examined. It is pushed twice because the clause has a placeholder each for loc and detail.
    const std::string folded = fold_case(query.text);
    filter.values.push_back(folded);
    filter.values.push_back(folded);
  }
  return filter;
}

// Returns the next free parameter index, for values the caller appends. A fingerprint, two types
// and a text make 1 + 2 + 2 = 5 values, so it returns 6: LIMIT is then parameter 6 and OFFSET 7.
int bind_all(SqliteStatement& statement, const std::vector<std::string>& values) {
  int index = 1;
  for (const std::string& value : values) statement.bind(index++, value);
  return index;
}

// Reads by position, so the indexes must follow the column order of `event_columns`. The line_end
// column is the event's `offset`, and a NULL time becomes nullopt.
HistoryEvent event_of(SqliteStatement& row) {
  return {row.text(0), static_cast<std::uint64_t>(row.number(1)),
          row.text(2), row.optional_number(3),
          row.text(4), row.text(5),
          row.text(6)};
}

constexpr const char* event_columns = "SELECT rid, line_end, type, time, player, loc, detail";

// history_holds(text, folded needle): whether the text, its case folded, holds it.
void history_holds(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = sqlite3_value_text(values[0]);
  const auto* needle = sqlite3_value_text(values[1]);
  // A NULL argument answers 0, not NULL, so the OR in the filter still depends on the other column
  // alone.
  if (!text || !needle) {
    sqlite3_result_int(context, 0);
    return;
  }
  // The byte count is asked for after sqlite3_value_text, because that call may convert the value
  // and change its length. The views point into SQLite's memory and must not outlive this call.
  const std::string_view haystack(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
  const std::string_view wanted(reinterpret_cast<const char*>(needle),
                                static_cast<std::size_t>(sqlite3_value_bytes(values[1])));
  sqlite3_result_int(context, holds_folded(haystack, wanted) ? 1 : 0);
}

// Rolls back what a failed keep had begun, so the connection can go on.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at once, so a wait for another process happens here and not
  // halfway through the work. If BEGIN throws, the object was never built and no rollback runs.
  explicit Transaction(SqliteDatabase& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }
  ~Transaction() {
    // Calls sqlite3_exec directly and drops its result: this may run while an SqliteError is
    // unwinding, when a second exception would end the program.
    if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    db_.execute("COMMIT");
    // Set only after COMMIT has succeeded, so a commit that throws is still rolled back.
    done_ = true;
  }

 private:
  SqliteDatabase& db_;
  bool done_ = false;
};

}  // namespace

// Does not touch the file; the first call that needs the database opens it, so a bad file cannot
// make construction fail.
HistoryStore::HistoryStore(std::string path, Limits limits, Clock clock)
    : path_(std::move(path)), limits_(limits), clock_(std::move(clock)) {}

// Defined here because the header only forward-declares SqliteDatabase, and the unique_ptr needs
// the complete type to delete it.
HistoryStore::~HistoryStore() = default;

// Works on a local connection and hands it to `db_` only at the very end. A throw on the way
// closes it, so `db_` never holds one that is half set up, and database() can move the file aside.
void HistoryStore::open() {
  auto db = std::make_unique<SqliteDatabase>(path_);
  sqlite3_busy_timeout(db->handle(), busy_wait_ms);
  // The first statement reads the file: one that is no database fails here.
  db->execute("PRAGMA journal_mode=WAL");
  // In WAL mode NORMAL skips the sync at each commit: a power cut may lose the latest batches but
  // does not damage the file.
  db->execute("PRAGMA synchronous=NORMAL");
  int version = 0;
  {
    SqliteStatement read(*db, "PRAGMA user_version");
    if (read.step()) version = static_cast<int>(read.number(0));
  }
  // SQLite gives a new file user_version 0, which means that the tables are still to be made. The
  // version is written in the same transaction as the tables, so an interrupted creation or
  // upgrade leaves the old number and is repeated at the next open.
  if (version == 0) {
    Transaction create(*db);
    db->execute(schema);
    db->execute(quarter_counts_schema);
    db->execute(("PRAGMA user_version=" + std::to_string(schema_version)).c_str());
    create.commit();
  } else if (version == 1) {
    // Version 1 lacks only the quarter counts, so they are computed once from the stored events.
    // Events without a time are left out, as they are in keep_in.
    Transaction upgrade(*db);
    db->execute(quarter_counts_schema);
    db->execute(R"(
      INSERT INTO quarter_counts(quarter, type, n)
      SELECT time / 900000, type, count(*) FROM events WHERE time IS NOT NULL GROUP BY 1, 2)");
    db->execute("PRAGMA user_version=2");
    upgrade.commit();
  } else if (version != schema_version) {
    // Written by another version of the program, whose layout this one cannot read.
    throw SqliteError(SQLITE_NOTADB, "history schema " + std::to_string(version));
  }
  // SQL functions belong to a connection, not to the file, so this is repeated at each open.
  // Without it, a query with a text would fail to prepare.
  const int added = sqlite3_create_function_v2(
      db->handle(), "history_holds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
      nullptr, history_holds, nullptr, nullptr, nullptr);
  if (added != SQLITE_OK) throw SqliteError(added, "history_holds");
  SqliteStatement count(*db, "SELECT count(*) FROM events");
  // The one full count; from here on keep_in, trim and clear adjust the number, which spares
  // counting the table for each batch.
  events_ = count.step() ? count.number(0) : 0;
  db_ = std::move(db);
}

void HistoryStore::move_aside() {
  // The connection has to be closed before the rename, as Windows does not let go of a file that
  // is still open.
  db_.reset();
  const std::string aside = aside_name(path_);
  if (!rename_file(path_, aside)) return;
  // The journal files belong to the damaged file and go with it.
  for (const char* journal : {"-wal", "-shm"}) {
    if (file_exists(path_ + journal)) rename_file(path_ + journal, aside + journal);
  }
  to_tell_ = "Das Logbuch war beschädigt und liegt nun als " + file_name_of(aside) +
             " daneben; ein neues Logbuch ist angelegt.";
}

void HistoryStore::failed(int code, const char* during) {
  db_.reset();
  // Moved forward at each failure, even one already told, so every failed retry starts a new wait.
  retry_at_ = clock_() + limits_.retry_after;
  const HistoryState state = code == SQLITE_FULL ? HistoryState::paused : HistoryState::unavailable;
  // Without this, a disk that stays full would produce the same notice at each retry. A change
  // from paused to unavailable is told, since the states differ.
  if (state_ == state) return;  // told already
  state_ = state;
  notice_ = state == HistoryState::paused
                ? "Der Datenträger ist voll: das Logbuch pausiert und versucht es später wieder."
                : std::string("Das Logbuch kann gerade nicht ") + during +
                      " werden; es versucht es später wieder.";
  to_tell_ = notice_;
}

// The connection, opened when it is not; nullptr while a failure waits for its
// retry. A damaged file is moved aside once and a new one opened in its place.
SqliteDatabase* HistoryStore::database() {
  if (db_) return db_.get();
  // Only a recorded failure waits. At first use, or after a damaged file was moved aside in use,
  // the state can be ok with no connection, and the file is opened at once.
  if (state_ != HistoryState::ok && clock_() < retry_at_) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      open();
      if (state_ != HistoryState::ok) notice_.reset();
      state_ = HistoryState::ok;
      return db_.get();
    } catch (const SqliteError& error) {
      const bool damaged = error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB;
      // Damage on the first attempt leads to a second one on a new file. If that fails too,
      // perhaps because the rename did not work, it counts as an ordinary failure and waits for
      // the retry.
      if (!damaged || attempt > 0) {
        failed(error.code(), "geöffnet");
        return nullptr;
      }
      move_aside();
    }
  }
  return nullptr;
}

// Runs `work` on the connection; a failure is absorbed here, the one place for
// the whole store, and `otherwise` answered.
template <typename Work>
auto HistoryStore::with_database(Work work,
                                 decltype(work(std::declval<SqliteDatabase&>())) otherwise) {
  // Expects `mutex_` to be held. When the catch block runs, the work's statements and transaction
  // are already destroyed, so the connection can be closed there.
  SqliteDatabase* db = database();
  if (!db) return otherwise;
  try {
    return work(*db);
  } catch (const SqliteError& error) {
    if (error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB) {
      // Damaged while in use: aside with it, and the next call starts anew.
      move_aside();
      events_ = 0;
    } else {
      failed(error.code(), "geschrieben");
    }
    return otherwise;
  }
}

KeepResult HistoryStore::keep(const HistoryLog& log, const std::vector<HistoryEvent>& events) {
  const std::lock_guard lock(mutex_);
  // Nothing to keep makes no session.
  KeepResult result;
  if (!events.empty()) {
    result =
        with_database([&](SqliteDatabase& db) { return keep_in(db, log, events); }, KeepResult{});
  }
  // Outside the check for events, so an empty batch also collects a notice left by an earlier
  // call, such as a read that met a damaged file.
  if (to_tell_) {
    result.notice = std::move(to_tell_);
    to_tell_.reset();
  }
  return result;
}

// One transaction per batch: the events new to the history, and what they add
// to their session's counts, times and handles and to the quarters' counts.
KeepResult HistoryStore::keep_in(SqliteDatabase& db, const HistoryLog& log,
                                 const std::vector<HistoryEvent>& events) {
  KeepResult kept;
  // Declared before the statements, so that when something throws they are destroyed first and the
  // rollback comes last.
  Transaction transaction(db);
  SqliteStatement session(db, R"(
    INSERT INTO sessions(fp, path, channel) VALUES(?1, ?2, ?3)
    ON CONFLICT(fp) DO UPDATE SET
      path = CASE WHEN path = '' THEN excluded.path ELSE path END,
      channel = CASE WHEN channel = '' THEN excluded.channel ELSE channel END)");
  // A session already known keeps its path and channel; only empty ones are filled in from this
  // log.
  session.bind(1, log.fp).bind(2, log.path).bind(3, log.channel).run();
  SqliteStatement insert(db, R"(
    INSERT OR IGNORE INTO events(rid, fp, line_end, type, time, player, loc, detail)
    VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))");
  std::map<std::string, std::int64_t> counts;
  std::map<std::pair<std::int64_t, std::string>, std::int64_t> quarters;
  std::set<std::string> handles;
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  for (const HistoryEvent& event : events) {
    insert.bind(1, event.rid).bind(2, log.fp);
    insert.bind(3, static_cast<std::int64_t>(event.offset)).bind(4, event.type);
    insert.bind(5, event.time).bind(6, event.player).bind(7, event.loc);
    insert.bind(8, event.detail).run();
    // No row changed means the report id was already stored. Skipping it here keeps a replayed log
    // from being counted twice: 100 events of which 90 are known add 10 to the totals.
    if (db.changes() == 0) continue;
    ++kept.kept;
    ++counts[event.type];
    if (!event.player.empty()) handles.insert(event.player);
    if (event.time) {
      ++quarters[{*event.time / quarter_ms, event.type}];
      first = std::min(first.value_or(*event.time), *event.time);
      last = std::max(last.value_or(*event.time), *event.time);
    }
  }
  SqliteStatement count(db, R"(
    INSERT INTO session_counts(fp, type, n) VALUES(?1, ?2, ?3)
    ON CONFLICT(fp, type) DO UPDATE SET n = n + excluded.n)");
  for (const auto& [type, n] : counts) count.bind(1, log.fp).bind(2, type).bind(3, n).run();
  SqliteStatement quarter(db, R"(
    INSERT INTO quarter_counts(quarter, type, n) VALUES(?1, ?2, ?3)
    ON CONFLICT(quarter, type) DO UPDATE SET n = n + excluded.n)");
  for (const auto& [when, n] : quarters) {
    quarter.bind(1, when.first).bind(2, when.second).bind(3, n).run();
  }
  SqliteStatement handle(db, "INSERT OR IGNORE INTO session_handles VALUES(?1, ?2)");
  for (const std::string& name : handles) handle.bind(1, log.fp).bind(2, name).run();
  // min and max over the known times: an unknown one leaves the other.
  SqliteStatement totals(db, R"(
    UPDATE sessions SET total = total + ?2,
      first = min(coalesce(first, ?3), coalesce(?3, first)),
      last = max(coalesce(last, ?4), coalesce(?4, last))
    WHERE fp = ?1)");
  // SQLite's two-argument min and max give NULL if either side is NULL, hence the coalesce on
  // both. A stored first of 40 and a batch without times give min(40, 40) = 40; if neither is
  // known, it stays NULL.
  totals.bind(1, log.fp).bind(2, kept.kept).bind(3, first).bind(4, last).run();
  transaction.commit();
  events_ += kept.kept;
  // Comes after the commit because trim begins a transaction of its own, and SQLite does not nest
  // BEGIN.
  if (events_ > limits_.max_events) trim(log.fp);
  return kept;
}

// Down to nine tenths of the cap, oldest sessions first, so that trimming is
// rare and each time told.
void HistoryStore::trim(const std::string& kept_fp) {
  SqliteDatabase& db = *db_;
  // With the default cap of 5,000,000 the target is 4,500,000. Whole sessions are removed, so the
  // result can lie well below it.
  const std::int64_t target = limits_.max_events / 10 * 9;
  std::int64_t removed = 0;
  Transaction transaction(db);
  SqliteStatement oldest(db, R"(
    SELECT fp, total FROM sessions WHERE fp <> ?1 ORDER BY coalesce(first, 0), fp LIMIT 1)");
  // The quarters lose what the session's events had counted.
  SqliteStatement uncount(db, R"(
    INSERT INTO quarter_counts(quarter, type, n)
    SELECT time / 900000, type, -count(*) FROM events WHERE fp = ?1 AND time IS NOT NULL
    GROUP BY 1, 2
    ON CONFLICT(quarter, type) DO UPDATE SET n = n + excluded.n)");
  SqliteStatement remove_events(db, "DELETE FROM events WHERE fp = ?1");
  SqliteStatement remove_counts(db, "DELETE FROM session_counts WHERE fp = ?1");
  SqliteStatement remove_handles(db, "DELETE FROM session_handles WHERE fp = ?1");
  SqliteStatement remove_session(db, "DELETE FROM sessions WHERE fp = ?1");
  while (events_ - removed > target) {
    oldest.bind(1, kept_fp);
    // No other session is left: the one being kept stays, even if it alone exceeds the target.
    if (!oldest.step()) break;
    const std::string fp = oldest.text(0);
    // The fingerprint is copied out first; the reset then ends the read, so the next round looks
    // at the sessions that remain.
    oldest.reset();
    // Must run before the events are deleted, since it counts them to know what to subtract.
    uncount.bind(1, fp).run();
    remove_events.bind(1, fp).run();
    // Read right after the delete from events, because the deletes that follow overwrite the
    // number of changed rows.
    removed += db.changes();
    for (SqliteStatement* statement : {&remove_counts, &remove_handles, &remove_session}) {
      statement->bind(1, fp).run();
    }
  }
  db.execute("DELETE FROM quarter_counts WHERE n <= 0");
  transaction.commit();
  // Also the way out when the kept session was the only one with events: nothing is told.
  if (removed == 0) return;
  events_ -= removed;
  dropped_ += removed;
  to_tell_ = "Das Logbuch hat seine Grenze von " + std::to_string(limits_.max_events) +
             " Ereignissen erreicht: die ältesten Sitzungen (" + std::to_string(removed) +
             " Ereignisse) sind gelöscht.";
}

std::vector<HistorySession> HistoryStore::sessions(std::size_t limit,
                                                   std::optional<std::int64_t> before) {
  const std::lock_guard lock(mutex_);
  return with_database(
      [&](SqliteDatabase& db) {
        std::vector<HistorySession> found;
        SqliteStatement select(db, R"(
          SELECT fp, path, channel, first, last, total FROM sessions
          WHERE total > 0 AND (?1 IS NULL OR first < ?1)
          ORDER BY first IS NULL, first DESC, fp LIMIT ?2)");
        // An unbound `before` is NULL and lets every session through, those without a first time
        // last. With a value, the latter drop out, as a comparison with NULL is not true. Sessions
        // with no events, as mark_imported can create, are not listed.
        select.bind(1, before).bind(2, static_cast<std::int64_t>(limit));
        while (select.step()) {
          found.push_back({{select.text(0), select.text(1), select.text(2)},
                           select.optional_number(3),
                           select.optional_number(4),
                           {},
                           {},
                           select.number(5)});
        }
        SqliteStatement handles(db,
                                "SELECT handle FROM session_handles WHERE fp = ?1 ORDER BY handle");
        SqliteStatement counts(db,
                               "SELECT type, n FROM session_counts WHERE fp = ?1 ORDER BY type");
        for (HistorySession& session : found) {
          handles.bind(1, session.log.fp);
          while (handles.step()) session.handles.push_back(handles.text(0));
          // The statement is reused for the next session and has to be reset before it is bound
          // again.
          handles.reset();
          counts.bind(1, session.log.fp);
          while (counts.step()) session.counts.emplace_back(counts.text(0), counts.number(1));
          counts.reset();
        }
        return found;
      },
      std::vector<HistorySession>{});
}

std::vector<HistoryDay> HistoryStore::days(int days) {
  const std::lock_guard lock(mutex_);
  return with_database(
      [&](SqliteDatabase& db) {
        std::vector<HistoryDay> found;
        // From local midnight `days - 1` days ago.
        SqliteStatement select(db, R"(
          SELECT date(quarter * 900, 'unixepoch', 'localtime') AS day, type, sum(n)
          FROM quarter_counts
          WHERE quarter >= CAST(strftime('%s', 'now', 'localtime', 'start of day',
                                         printf('-%d days', ?1 - 1), 'utc') AS INTEGER) / 900
          GROUP BY day, type ORDER BY day, type)");
        // For 7 days the modifier is "-6 days", for 1 it is "-0 days", today alone. The days are
        // taken off in local time before the conversion to UTC, so a clock change in between does
        // not shift the start away from midnight.
        select.bind(1, std::int64_t{days});
        while (select.step()) {
          std::string day = select.text(0);
          // Relies on the rows being ordered by day: a new entry begins when the day differs from
          // the last one.
          if (found.empty() || found.back().day != day) found.push_back({std::move(day), {}});
          found.back().counts.emplace_back(select.text(1), select.number(2));
        }
        return found;
      },
      std::vector<HistoryDay>{});
}

HistoryPage HistoryStore::events(const HistoryQuery& query, std::size_t from, std::size_t limit) {
  const std::lock_guard lock(mutex_);
  return with_database(
      [&](SqliteDatabase& db) {
        HistoryPage page;
        const Filter filter = filter_of(query);
        SqliteStatement select(db, std::string(event_columns) + " FROM events WHERE " +
                                       filter.where + " ORDER BY line_end, rid LIMIT ? OFFSET ?");
        // The rid in the ORDER BY settles events that share a line end, so consecutive pages
        // neither repeat nor skip one while the data stays the same.
        const int next = bind_all(select, filter.values);
        select.bind(next, static_cast<std::int64_t>(limit));
        select.bind(next + 1, static_cast<std::int64_t>(from));
        while (select.step()) page.events.push_back(event_of(select));
        // Without a text the session's counts say how many there are.
        std::string total_sql =
            query.text.empty()
                ? "SELECT coalesce(sum(n), 0) FROM session_counts WHERE " + filter.where
                : "SELECT count(*) FROM events WHERE " + filter.where;
        SqliteStatement total(db, total_sql);
        // The same clause fits both tables because session_counts also has fp and type. It has no
        // loc or detail, so a text forces a count over the events.
        bind_all(total, filter.values);
        page.total = total.step() ? total.number(0) : 0;
        return page;
      },
      HistoryPage{});
}

bool HistoryStore::each_event(const HistoryQuery& query,
                              const std::function<bool(const HistoryEvent&)>& each) {
  const std::lock_guard lock(mutex_);
  return with_database(
      [&](SqliteDatabase& db) {
        const Filter filter = filter_of(query);
        SqliteStatement select(db, std::string(event_columns) + " FROM events WHERE " +
                                       filter.where + " ORDER BY line_end, rid");
        bind_all(select, filter.values);
        while (select.step()) {
          // Runs with the store's mutex held, so `each` must not call the store: the mutex is not
          // recursive. Stopping early still answers true, as the read itself did not fail.
          if (!each(event_of(select))) break;
        }
        return true;
      },
      false);
}

void HistoryStore::clear() {
  const std::lock_guard lock(mutex_);
  with_database(
      [&](SqliteDatabase& db) {
        // Deleting the sessions also drops their import marks, so logs imported before will be
        // read again.
        Transaction transaction(db);
        db.execute(
            "DELETE FROM events; DELETE FROM session_counts; DELETE FROM session_handles;"
            "DELETE FROM sessions; DELETE FROM quarter_counts;");
        transaction.commit();
        // Set before the VACUUM, which SQLite refuses inside a transaction and which may fail by
        // itself; the events are gone by then in either case.
        events_ = 0;
        // The freed pages go back to the disk.
        db.execute("VACUUM");
        return true;
      },
      false);
}

HistoryStatus HistoryStore::status() {
  const std::lock_guard lock(mutex_);
  HistoryStatus status;
  // Comes before the fields below are copied, because this call may open the file, load the event
  // count or change the state.
  status.sessions = with_database(
      [&](SqliteDatabase& db) {
        SqliteStatement count(db, "SELECT count(*) FROM sessions");
        return count.step() ? count.number(0) : std::int64_t{0};
      },
      std::int64_t{0});
  status.events = events_;
  status.dropped = dropped_;
  status.state = state_;
  status.notice = notice_;
  return status;
}

bool HistoryStore::imported(const std::string& fp, std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  return with_database(
      [&](SqliteDatabase& db) {
        SqliteStatement select(db, "SELECT imported_size FROM sessions WHERE fp = ?1");
        select.bind(1, fp);
        // A session that was only followed has NULL here, which equals no size, not even 0. A log
        // that has grown since its import differs too and is read again; its known events are then
        // ignored by their report ids.
        return select.step() && select.optional_number(0) == static_cast<std::int64_t>(size);
      },
      false);
}

void HistoryStore::mark_imported(const HistoryLog& log, std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  with_database(
      [&](SqliteDatabase& db) {
        SqliteStatement mark(db, R"(
          INSERT INTO sessions(fp, path, channel, imported_size) VALUES(?1, ?2, ?3, ?4)
          ON CONFLICT(fp) DO UPDATE SET imported_size = excluded.imported_size)");
        // Creates the session if the log yielded no events, so that such a log is recognised next
        // time as well. For a known session only the size changes.
        mark.bind(1, log.fp).bind(2, log.path).bind(3, log.channel);
        mark.bind(4, static_cast<std::int64_t>(size)).run();
        return true;
      },
      false);
}

}  // namespace quorvane
