/*
 * Exercises the event history on real SQLite files in a scratch folder: keeping batches, reading
 * them back as sessions, days and filtered pages, and opening files that are damaged or of another
 * schema. Several tests close a store and open a second one on the same path to see what survives
 * a restart, sometimes altering the file in between. Times are set relative to the present, since
 * the day counts look back from now. The last test covers the CSV export, which needs no store.
 */
#include "core/history_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/history_commands.h"
#include "core/sqlite_database.h"
#include "settings_fakes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wall-clock time, not a steady clock, because the results are compared with calendar days.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Exactly 24 hours; a local day can be longer or shorter when the clocks change.
constexpr std::int64_t day_ms = 24LL * 60 * 60 * 1000;

// The id is joined from log, offset and type, for example "00aa:120:spawn", so the same arguments
// give the same event again and two types at one offset stay distinct.
HistoryEvent event(const std::string& fp, std::uint64_t offset, const std::string& type,
                   std::optional<std::int64_t> time, const std::string& player = "Kestrel",
                   const std::string& loc = "", const std::string& detail = "") {
  return {fp + ":" + std::to_string(offset) + ":" + type, offset, type, time, player, loc, detail};
}

std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted to keep results stable.
  std::sort(names.begin(), names.end());
  return names;
}

// Members are initialized in the order they are declared: path needs scratch, and batch needs t0.
// The three events of batch lie one minute apart, starting three hours ago.
class HistoryStoreTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string path = (scratch.path() / "history.sqlite3").string();
  const HistoryLog evening{"00aa", "/games/LIVE/Game.log", "LIVE"};
  const std::int64_t t0 = now_ms() - 3 * 60 * 60 * 1000;
  std::vector<HistoryEvent> batch{
      event("00aa", 120, "spawn", t0, "Kestrel", "Area18"),
      event("00aa", 260, "jump_target", t0 + 60'000, "Kestrel", "Crusader"),
      event("00aa", 410, "jump_target", t0 + 120'000, "Kestrel", "Hurston"),
  };
};

// A replay of the log at the next start and a page reload both keep the same
// events again: each stays once, with the session's counts and times unchanged.
TEST_F(HistoryStoreTest, Keep_ReplayAndRestartKeepEachEventOnce) {
  {
    // The inner block closes this store before the next one opens the same file, as a restart
    // would.
    HistoryStore history(path);
    EXPECT_EQ(history.keep(evening, batch).kept, 3);
    EXPECT_EQ(history.keep(evening, batch).kept, 0);  // the page reloaded
  }
  HistoryStore restarted(path);
  std::vector<HistoryEvent> replay = batch;
  replay.push_back(event("00aa", 530, "death", t0 + 180'000, "Kestrel", "Hurston"));
  // Four events are handed over, but three are already stored, so kept counts just the new one.
  EXPECT_EQ(restarted.keep(evening, replay).kept, 1);

  const std::vector<HistorySession> sessions = restarted.sessions(50, std::nullopt);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].log.fp, "00aa");
  EXPECT_EQ(sessions[0].log.channel, "LIVE");
  // The replay leaves the start where it was, and the new event moves the end from two minutes to
  // three.
  EXPECT_EQ(sessions[0].first, t0);
  EXPECT_EQ(sessions[0].last, t0 + 180'000);
  EXPECT_EQ(sessions[0].handles, std::vector<std::string>{"Kestrel"});
  EXPECT_EQ(sessions[0].counts, (TypeCounts{{"death", 1}, {"jump_target", 2}, {"spawn", 1}}));
  EXPECT_EQ(sessions[0].total, 4);
  EXPECT_EQ(restarted.status().events, 4);
  EXPECT_EQ(restarted.events({"00aa", {}, ""}, 0, 10).events.size(), 4u);
}

TEST_F(HistoryStoreTest, Keep_OneFileInWalModeWithTheSchemaVersion) {
  {
    HistoryStore history(path);
    history.keep(evening, batch);
  }  // closing moves the log's pages into the file
  // The SQLite header is the first 100 bytes of the file.
  const std::string head = file_bytes(path).value_or("").substr(0, 100);
  ASSERT_EQ(head.size(), 100u);
  // The length 16 is given because the signature ends in a zero byte, which a plain C string would
  // drop.
  EXPECT_EQ(head.substr(0, 16), std::string("SQLite format 3\0", 16));
  // Bytes 18 and 19: 2 = write-ahead log; 60..63: user_version, big-endian.
  EXPECT_EQ(head[18], 2);
  EXPECT_EQ(head[19], 2);
  // Byte 63 is the lowest of the four, which is enough as long as the version stays below 128.
  EXPECT_EQ(static_cast<int>(head[63]), HistoryStore::schema_version);
}

// The logs are kept in the order old, mid, new, untimed, so the expected order can come only from
// the times of their events.
TEST_F(HistoryStoreTest, Sessions_NewestFirstPagedByFirstTimeWithHandlesOfEachLog) {
  HistoryStore history(path);
  history.keep({"old", "/a/Game.log", "LIVE"}, {event("old", 10, "spawn", t0 - 2 * day_ms, "Ash")});
  history.keep({"mid", "/a/Game.log", "PTU"},
               {event("mid", 10, "spawn", t0 - day_ms, "Ash"),
                event("mid", 20, "spawn", t0 - day_ms + 5, "Birch")});
  history.keep({"new", "/a/Game.log", "LIVE"}, {event("new", 10, "spawn", t0, "")});
  // A log with events of no known time comes last.
  history.keep({"untimed", "/a/Game.log", "LIVE"}, {event("untimed", 10, "spawn", std::nullopt)});

  std::vector<std::string> order;
  for (const HistorySession& session : history.sessions(50, std::nullopt)) {
    order.push_back(session.log.fp);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"new", "mid", "old", "untimed"}));
  // The second argument is an exclusive bound on a session's first time: "new" begins exactly at
  // t0 and is left out, so a page of one holds "mid". A caller pages on by passing the first time
  // of the last session it got.
  const std::vector<HistorySession> page = history.sessions(1, t0);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].log.fp, "mid");
  EXPECT_EQ(page[0].log.channel, "PTU");
  // Both players of this log are listed, while Ash also appears in the older log: handles are
  // gathered per log.
  EXPECT_EQ(page[0].handles, (std::vector<std::string>{"Ash", "Birch"}));
  // An event with an empty player name adds no handle.
  EXPECT_TRUE(history.sessions(50, std::nullopt)[0].handles.empty());
}

// Works out the expected day in the machine's time zone, so the test holds wherever it runs. The
// two platform calls take their arguments in opposite order.
std::string local_day(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  // The text needs 11 bytes, ten characters and the closing zero.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Of six events four are charted: the one 60 days back lies outside the 42-day window, and the one
// without a time belongs to no day. Days without events get no entry, so the two days between are
// absent.
TEST_F(HistoryStoreTest, Days_CountsByLocalDayAndTypeOldestFirstWithinTheWindow) {
  HistoryStore history(path);
  const std::int64_t now = now_ms();
  history.keep(
      evening,
      {event("00aa", 1, "spawn", now - 3 * day_ms), event("00aa", 2, "death", now - 3 * day_ms),
       event("00aa", 3, "death", now - 3 * day_ms + 1), event("00aa", 4, "spawn", now),
       event("00aa", 5, "spawn", now - 60 * day_ms),  // before the window
       event("00aa", 6, "spawn", std::nullopt)});
  const std::vector<HistoryDay> days = history.days(42);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, local_day(now - 3 * day_ms));
  EXPECT_EQ(days[0].counts, (TypeCounts{{"death", 2}, {"spawn", 1}}));
  EXPECT_EQ(days[1].day, local_day(now));
  EXPECT_EQ(days[1].counts, (TypeCounts{{"spawn", 1}}));
  // A window of one day leaves out the events three days back and keeps today's.
  EXPECT_EQ(history.days(1).size(), 1u);
}

TEST_F(HistoryStoreTest, Events_FilterByTypeAndPlainTextOfEitherCaseInLogOrder) {
  HistoryStore history(path);
  // Stored out of order, so ascending offsets in the results come from the query.
  history.keep(evening, {event("00aa", 300, "jump_target", t0, "K", "Port Olisar"),
                         event("00aa", 100, "jurisdiction", t0, "K", "Ärger-Zone", "50% Steuer"),
                         event("00aa", 200, "loot", t0, "K", "", "Kiste 'O'"),
                         event("00aa", 400, "death", t0, "K", "ärger-zone")});
  // A second log with the same place name; it would show up under "port olisar" if the filter
  // ignored the log.
  history.keep({"other", "", "PTU"}, {event("other", 1, "death", t0, "K", "Port Olisar")});
  struct Case {
    std::vector<std::string> types;
    std::string text;
    std::vector<std::uint64_t> offsets;
  };
  // No types means all types, and empty text matches everything. The text is looked for in place
  // and detail: "port olisar" is a place, "50%" a detail. A lone "_" finds nothing although the
  // type jump_target contains one, so the type is not searched.
  const Case cases[] = {
      {{}, "", {100, 200, 300, 400}},
      {{"jump_target", "death"}, "", {300, 400}},
      {{}, "ÄRGER", {100, 400}},  // Latin letters beyond ASCII fold too
      {{}, "port olisar", {300}},
      {{"loot"}, "'o'", {200}},  // quotes are text, not SQL
      {{}, "50%", {100}},        // so are LIKE's wildcards
      {{}, "%", {100}},
      {{}, "_", {}},
      {{"spawn"}, "", {}},
  };
  for (const Case& c : cases) {
    const HistoryPage page = history.events({"00aa", c.types, c.text}, 0, 200);
    std::vector<std::uint64_t> offsets;
    for (const HistoryEvent& e : page.events) offsets.push_back(e.offset);
    EXPECT_EQ(offsets, c.offsets) << "text " << c.text;
    // The page size of 200 exceeds the four events, so here the total must equal the number
    // returned.
    EXPECT_EQ(page.total, static_cast<std::int64_t>(c.offsets.size())) << "text " << c.text;
  }
}

// Skipping 20 of 25 events leaves 5 on a page of 10, while the total still counts all 25. Offsets
// are ten times the position, so the first one returned is the 21st event, at 210.
TEST_F(HistoryStoreTest, Events_PagesKeepTheTotalOfAllThatMatch) {
  HistoryStore history(path);
  std::vector<HistoryEvent> many;
  for (std::uint64_t i = 1; i <= 25; ++i) many.push_back(event("00aa", i * 10, "spawn", t0));
  history.keep(evening, many);
  const HistoryPage page = history.events({"00aa", {}, ""}, 20, 10);
  EXPECT_EQ(page.total, 25);
  ASSERT_EQ(page.events.size(), 5u);
  EXPECT_EQ(page.events[0].offset, 210u);
  // Compares the whole event, so each field must come back as it was stored.
  EXPECT_EQ(page.events[0], many[20]);
}

TEST_F(HistoryStoreTest, Clear_EmptiesTheHistoryAndKeepsTheFile) {
  HistoryStore history(path);
  history.keep(evening, batch);
  history.clear();
  EXPECT_TRUE(history.sessions(50, std::nullopt).empty());
  EXPECT_EQ(history.status().events, 0);
  EXPECT_TRUE(fs::exists(path));
  // The same events count as new after clearing; nothing remembers them as already kept.
  EXPECT_EQ(history.keep(evening, batch).kept, 3);
}

// Not a database, and one of a later schema this program cannot read: either
// is moved aside under a name with the time, a new one starts, told once.
TEST_F(HistoryStoreTest, Open_UnreadableFileIsMovedAsideAndANewOneStartedToldOnce) {
  const std::string garbage(8192, 'x');
  for (const bool later_schema : {false, true}) {
    SCOPED_TRACE(later_schema ? "later schema" : "garbage");
    // Each round starts from an empty folder, or the file moved aside in the first round would be
    // counted in the second.
    fs::remove_all(scratch.path());
    fs::create_directories(scratch.path());
    std::string before;
    if (later_schema) {
      {
        HistoryStore earlier(path);
        earlier.keep(evening, batch);
      }
      // user_version sits in bytes 60..63 of the header.
      std::string bytes = file_bytes(path).value();
      // Sets the stored version to 9 and leaves the rest a valid database, so the version alone
      // makes the store refuse it.
      bytes[63] = 9;
      put_file(path, bytes);
      // A leftover write-ahead log could lay its own pages over the altered header, so both side
      // files go. Removing a file that does not exist is no error here.
      fs::remove(path + "-wal");
      fs::remove(path + "-shm");
      before = bytes;
    } else {
      put_file(path, garbage);
      before = garbage;
    }
    HistoryStore history(path);
    // The store reports the move with the first batch it keeps, and that batch is already in the
    // new file.
    const KeepResult first = history.keep(evening, batch);
    EXPECT_EQ(first.kept, 3);
    ASSERT_TRUE(first.notice);
    EXPECT_NE(first.notice->find("beschädigt"), std::string::npos) << *first.notice;
    EXPECT_FALSE(history.keep(evening, {event("00aa", 999, "spawn", t0)}).notice);

    std::vector<std::string> aside;
    for (const std::string& name : file_names(scratch.path())) {
      if (name.starts_with("history-damaged-")) aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    // history-damaged-YYYYMMDD-HHMMSS.sqlite3, named in the notice
    EXPECT_EQ(aside[0].size(), std::string("history-damaged-20270104-211530.sqlite3").size());
    EXPECT_NE(first.notice->find(aside[0]), std::string::npos);
    // The old file is moved byte for byte, so its content can still be recovered.
    EXPECT_EQ(file_bytes(scratch.path() / aside[0]), before);
    EXPECT_EQ(history.status().state, HistoryState::ok);
    EXPECT_EQ(history.status().events, 4);
  }
}

TEST_F(HistoryStoreTest, Cap_OldestSessionsGoFirstCountedAndTold) {
  HistoryStore history(path, {.max_events = 10});
  // Keeps one session of count events, one millisecond apart, so a session's place in the order is
  // set by first alone.
  const auto session = [&](const std::string& fp, std::int64_t first, int count) {
    std::vector<HistoryEvent> events;
    for (int i = 0; i < count; ++i) events.push_back(event(fp, 10 + i, "spawn", first + i));
    return history.keep({fp, "", "LIVE"}, events);
  };
  // The sessions arrive in another order than their times, so the test tells dropping by age from
  // dropping by arrival. After these three, 9 events are stored, below the cap of 10.
  EXPECT_FALSE(session("second", t0 - day_ms, 3).notice);
  EXPECT_FALSE(session("first", t0 - 2 * day_ms, 3).notice);
  EXPECT_FALSE(session("third", t0 - day_ms / 2, 3).notice);
  // 13 events: over the cap, down to 9 — the two oldest sessions go.
  const KeepResult over = session("now", t0, 4);
  EXPECT_EQ(over.kept, 4);
  ASSERT_TRUE(over.notice);
  EXPECT_NE(over.notice->find("6 Ereignisse"), std::string::npos) << *over.notice;
  std::vector<std::string> left;
  for (const HistorySession& s : history.sessions(50, std::nullopt)) left.push_back(s.log.fp);
  EXPECT_EQ(left, (std::vector<std::string>{"now", "third"}));
  // Whole sessions are dropped: without "first" 10 events remain, still above 9, so "second" goes
  // as well and 7 are left.
  EXPECT_EQ(history.status().dropped, 6);
  EXPECT_EQ(history.status().events, 7);
  EXPECT_TRUE(history.events({"first", {}, ""}, 0, 10).events.empty());
  // The chart counts only what is left.
  std::int64_t charted = 0;
  // The day counts must shrink together with the events, or the chart would still show the 6 that
  // were dropped.
  for (const HistoryDay& day : history.days(42)) {
    for (const auto& [type, n] : day.counts) charted += n;
  }
  EXPECT_EQ(charted, 7);
}

// A file of the first schema (no quarter counts) is taken up in place.
TEST_F(HistoryStoreTest, Open_FirstSchemaIsUpgradedKeepingItsEvents) {
  {
    HistoryStore history(path);
    history.keep(evening, batch);
  }
  {
    SqliteDatabase db(path);
    // Turns a current file into one of the first schema by removing the table that schema lacked
    // and setting the version back.
    db.execute("DROP TABLE quarter_counts; PRAGMA user_version=1;");
  }
  HistoryStore history(path);
  const std::vector<HistoryDay> days = history.days(42);
  ASSERT_FALSE(days.empty());
  std::int64_t charted = 0;
  for (const HistoryDay& day : days) {
    for (const auto& [type, n] : day.counts) charted += n;
  }
  // The chart shows all three events, so the counts were rebuilt from the stored events during the
  // upgrade.
  EXPECT_EQ(charted, 3);
  EXPECT_EQ(history.sessions(50, std::nullopt).at(0).total, 3);
  // No notice, as the file was upgraded and not moved aside.
  EXPECT_FALSE(history.keep(evening, {event("00aa", 999, "spawn", t0)}).notice);
}

// A log counts as read only at the exact size it was marked with: marked at 5000 bytes, it is
// unknown again at 6000 and has to be read once more.
TEST_F(HistoryStoreTest, Imported_KnowsALogReadInWholeAtItsSize) {
  HistoryStore history(path);
  EXPECT_FALSE(history.imported("00aa", 5000));
  history.mark_imported(evening, 5000);
  EXPECT_TRUE(history.imported("00aa", 5000));
  EXPECT_FALSE(history.imported("00aa", 6000));  // it grew since
  // A log without events is known, but no session to show.
  EXPECT_TRUE(history.sessions(50, std::nullopt).empty());
}

// A field is quoted for a comma, quote or line break, with inner quotes doubled. One that begins
// with = or - gets an apostrophe in front so a spreadsheet shows it as text, and is quoted as
// well: -5 becomes "'-5". An unknown time leaves its column empty, and rows end in CR LF while a
// line break inside a field stays as it is.
TEST(HistoryCsv, QuotesWhatNeedsItAndMarksFormulasAsText) {
  const std::vector<HistoryEvent> events{
      {"r1", 1, "loot", 1767560130123, "Kestrel", "Area18, Stanton", "Kiste \"Gold\""},
      {"r2", 2, "death", std::nullopt, "=HYPERLINK(\"x\")", "Zeile\nzwei", "-5"},
  };
  EXPECT_EQ(history_csv(events, true),
            "time,type,player,loc,detail\r\n"
            "2026-01-04T20:55:30.123Z,loot,Kestrel,\"Area18, Stanton\",\"Kiste \"\"Gold\"\"\"\r\n"
            ",death,\"'=HYPERLINK(\"\"x\"\")\",\"Zeile\nzwei\",\"'-5\"\r\n");
}

}  // namespace
}  // namespace quorvane
