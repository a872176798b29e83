#include "core/log_tailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "nothing_reported.h"
#include "scripted_file_system.h"

namespace quorvane {
namespace {

using Lines = std::vector<std::string>;
using testing::NothingReported;
using testing::RecordingSink;
using testing::ScriptedFileSystem;

class LogTailerPass : public ::testing::Test {
 protected:
  LogTailer make_tailer(std::size_t chunk_size = LogTailer::default_chunk_size) {
    return LogTailer(files, sink, nothing_reported, "Game.log", chunk_size);
  }

  ScriptedFileSystem files;
  RecordingSink sink;
  NothingReported nothing_reported;
};

TEST_F(LogTailerPass, FirstPassSendsEveryLineAlreadyInTheFile) {
  files.content = "one\r\n\ntwo\n  three \n";
  LogTailer tailer = make_tailer();
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"one", "two", "  three "}));
  EXPECT_EQ(sink.batches.size(), 1u);
  EXPECT_EQ(tailer.read_position(), files.content.size());
}

// The 8-byte chunks are "alpha\nbe", "ta\ngamma" and "\ndelta\n". A line belongs to the batch of
// the chunk that holds its line feed, which puts "gamma" together with "delta".
TEST_F(LogTailerPass, EachChunkIsOneBatchAndLinesMayCrossChunks) {
  files.content = "alpha\nbeta\ngamma\ndelta\n";
  LogTailer tailer = make_tailer(8);
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"alpha", "beta", "gamma", "delta"}));
  EXPECT_EQ(sink.batches, (std::vector<Lines>{{"alpha"}, {"beta"}, {"gamma", "delta"}}));
}

TEST_F(LogTailerPass, EveryPassOpensAndClosesTheFileOnce) {
  files.content = "a\n";
  LogTailer tailer = make_tailer();
  // The second and third pass find nothing new and still open and close the file, so no handle is
  // kept between passes.
  for (int pass = 0; pass < 3; ++pass) tailer.run_pass();
  EXPECT_EQ(files.opens, 3);
  EXPECT_EQ(files.closes, 3);
}

TEST_F(LogTailerPass, LineWrittenInTwoPartsIsSentOnceWhole) {
  LogTailer tailer = make_tailer();
  files.content = "done\nhalf a ";
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"done"}));
  files.content += "line\n";
  tailer.run_pass();
  // A pass without new bytes must not send the finished line again.
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"done", "half a line"}));
}

// The first pass ends on two of the three bytes of a euro sign. They have to wait in the decoder
// until the next pass, or each half would be replaced.
TEST_F(LogTailerPass, CharacterSplitBetweenPassesArrivesWhole) {
  LogTailer tailer = make_tailer();
  files.content = "jump to \xE2\x82";
  tailer.run_pass();
  files.content += "\xAC stanton\n";
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"jump to \xE2\x82\xAC stanton"}));
}

TEST_F(LogTailerPass, InvalidBytesBecomeReplacementAndTheLineIsSent) {
  files.content = "bad \xFF byte\n";
  LogTailer tailer = make_tailer();
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"bad \xEF\xBF\xBD byte"}));
}

// Position and unfinished text both survive, unlike after a failed size query, which restarts the
// file.
TEST_F(LogTailerPass, FileThatCannotBeOpenedChangesNothing) {
  LogTailer tailer = make_tailer();
  files.content = "first\nunfinished";
  tailer.run_pass();
  files.openable = false;
  tailer.run_pass();
  EXPECT_EQ(tailer.read_position(), files.content.size());
  files.openable = true;
  files.content += " now\n";
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"first", "unfinished now"}));
}

// The first pass reads 23 bytes and the new file has 4, which marks it as a different log. Keeping
// the old tail would send "old unfinishednew".
TEST_F(LogTailerPass, SmallerFileDropsUnfinishedTextAndRestartsAtZero) {
  LogTailer tailer = make_tailer();
  files.content = "old line\nold unfinished";
  tailer.run_pass();
  files.content = "new\n";
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"old line", "new"}));
  EXPECT_EQ(tailer.read_position(), 4u);
}

TEST_F(LogTailerPass, FailedSizeQueryRestartsAReadFileFromZero) {
  LogTailer tailer = make_tailer();
  files.content = "a\nb";
  tailer.run_pass();
  // A failed query has the effect of a size of zero: less than the 3 bytes already read, so the
  // next pass starts from the beginning.
  files.size_fails = true;
  tailer.run_pass();
  EXPECT_EQ(tailer.read_position(), 0u);
  files.size_fails = false;
  files.content += "c\n";
  tailer.run_pass();
  // The unfinished "b" was dropped with the restart, and the file read again.
  EXPECT_EQ(sink.lines, (Lines{"a", "a", "bc"}));
}

TEST_F(LogTailerPass, FailedSeekLeavesPositionForTheNextPass) {
  LogTailer tailer = make_tailer();
  files.content = "a\n";
  tailer.run_pass();
  files.content += "b\n";
  files.seek_fails = true;
  tailer.run_pass();
  // Still behind "a\n". Had the position moved on, "b" would never be read.
  EXPECT_EQ(tailer.read_position(), 2u);
  files.seek_fails = false;
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"a", "b"}));
}

// The first chunk, "ab\nc", is handed on before the second read fails. Position 4 and the held "c"
// must agree, so that the next pass reads on with "d" and completes "cd" without sending "ab"
// again.
TEST_F(LogTailerPass, ReadFailingAfterHandedOnChunksSendsNoLineTwice) {
  LogTailer tailer = make_tailer(4);
  files.content = "ab\ncd\nef\n";
  files.reads_before_failure = 1;
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"ab"}));
  EXPECT_EQ(tailer.read_position(), 4u);
  files.reads_before_failure = -1;
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"ab", "cd", "ef"}));
}

// The size query sees 2 bytes and the read returns 4. The position has to follow the bytes read;
// set from the queried size, it would make the second pass send "b" again.
TEST_F(LogTailerPass, TextWrittenBetweenSizeQueryAndReadIsSentOnce) {
  LogTailer tailer = make_tailer();
  files.content = "a\n";
  files.written_after_size_query = "b\n";
  tailer.run_pass();
  EXPECT_EQ(tailer.read_position(), 4u);
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"a", "b"}));
}

// The position stays at 9, behind "endless", whose text is given up. The next pass reads on from
// there, so the remainder arrives as a line of its own, " line".
TEST_F(LogTailerPass, PassOutOfMemoryDropsTheUnfinishedLineAndFollowingGoesOn) {
  LogTailer tailer = make_tailer();
  files.content = "a\nendless";
  tailer.run_pass();
  files.content += " line\n";
  files.read_runs_out_of_memory = true;
  EXPECT_NO_THROW(tailer.run_pass());
  EXPECT_EQ(tailer.read_position(), 9u);
  files.content += "b\n";
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"a", " line", "b"}));
}

// The position moves past a batch even when the sink fails, so "lost" is not offered again.
TEST_F(LogTailerPass, RefusedBatchIsLostButFollowingGoesOn) {
  LogTailer tailer = make_tailer();
  files.content = "lost\n";
  sink.fails = true;
  tailer.run_pass();
  sink.fails = false;
  files.content += "kept\n";
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"kept"}));
}

// A log of `line_feed_free_bytes` bytes without a line feed (made up as they
// are read, never held whole), then `tail`. Calls `before_read` before every read.
class LineFeedFreeLog : public ScriptedFileSystem {
 public:
  std::uint64_t line_feed_free_bytes = 0;
  std::string tail;
  // Must be set before the first pass: read() calls it unchecked, and an empty std::function
  // throws.
  std::function<void()> before_read;

  // Each open starts a File at offset 0 that refers back to this log, so a tail changed between
  // passes shows up in the next one.
  std::unique_ptr<OpenFile> open_for_tail(const std::string&) override {
    return std::make_unique<File>(*this);
  }

 private:
  class File : public OpenFile {
   public:
    explicit File(LineFeedFreeLog& log) : log_(log) {}
    std::optional<std::uint64_t> size() override {
      return log_.line_feed_free_bytes + log_.tail.size();
    }
    bool seek(std::uint64_t offset) override {
      offset_ = offset;
      return true;
    }
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
      log_.before_read();
      const std::string_view tail = log_.tail;
      std::size_t count = 0;
      if (offset_ < log_.line_feed_free_bytes) {
        count = static_cast<std::size_t>(
            std::min<std::uint64_t>(capacity, log_.line_feed_free_bytes - offset_));
        std::memset(buffer, 'x', count);
      } else if (offset_ - log_.line_feed_free_bytes < tail.size()) {
        count = tail.copy(buffer, capacity, offset_ - log_.line_feed_free_bytes);
      }
      offset_ += count;
      return count;
    }
    std::optional<std::uint64_t> file_id() override { return 1; }

   private:
    LineFeedFreeLog& log_;
    std::uint64_t offset_ = 0;
  };
};

TEST(LogTailerLongLine, LogWithoutLineFeedsKeepsThePendingLineWithinTheLimit) {
  constexpr std::size_t limit = LogLineDecoder::default_max_line_bytes;
  LineFeedFreeLog log;
  log.line_feed_free_bytes = 200'000'000;
  RecordingSink sink;
  NothingReported nothing_reported;
  LogTailer tailer(log, sink, nothing_reported, "Game.log");
  std::size_t largest_pending = 0;
  log.before_read = [&] {
    largest_pending = std::max(largest_pending, tailer.pending_line_bytes());
  };

  ::testing::internal::CaptureStderr();
  tailer.run_pass();
  log.tail = "\nnext\n";
  tailer.run_pass();
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_LE(largest_pending, limit);
  EXPECT_EQ(tailer.read_position(), 200'000'000u + log.tail.size());
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0], std::string(limit, 'x'));
  EXPECT_EQ(sink.lines[1], "next");
  // Said once for the one line, not once per chunk skipped.
  EXPECT_NE(said.find("Game.log: a line longer than 1048576 bytes was cut"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("Game.log", said.find("Game.log") + 1), std::string::npos) << said;
}

// What earlier runs reported, by log fingerprint; remembers what it was asked.
class EarlierRuns final : public ReportedLogPosition {
 public:
  std::uint64_t reported_up_to(const std::string& log) override {
    asked.push_back(log);
    const auto found = reported.find(log);
    return found == reported.end() ? 0 : found->second;
  }
  std::uint64_t take_over(const std::string& earlier, const std::string& log) override {
    const auto found = reported.find(earlier);
    if (found == reported.end()) return 0;
    const std::uint64_t offset = found->second;
    reported.erase(found);
    reported[log] = offset;
    return offset;
  }
  std::map<std::string, std::uint64_t> reported;
  std::vector<std::string> asked;
};

class LogTailerReplay : public LogTailerPass {
 protected:
  // The fingerprint a log with this first line gets, as the tailer hands it on:
  // in a file of this identity, or in one whose identity is not known (what
  // older versions gave every log).
  std::string fingerprint_of(const std::string& first_line,
                             std::optional<std::uint64_t> file_id = 1) {
    ScriptedFileSystem one_line;
    RecordingSink one_sink;
    one_line.file_id = file_id;
    one_line.content = first_line + "\n";
    LogTailer(one_line, one_sink, nothing_reported, "Game.log").run_pass();
    return one_sink.ends.at(0).log;
  }
  EarlierRuns earlier;
};

TEST_F(LogTailerReplay, EachBatchEndsWhereItsLastLineEndsInTheLog) {
  LogTailer tailer(files, sink, earlier, "Game.log");
  files.content = "<start> log\nsecond\nhalf";
  tailer.run_pass();
  files.content += " done\n\n";
  tailer.run_pass();
  const std::string log = fingerprint_of("<start> log");
  EXPECT_EQ(sink.ends, (std::vector<LogPosition>{{log, 19}, {log, 30}}));
  // Asked once for the log, and once for what older versions called it.
  EXPECT_EQ(earlier.asked,
            (std::vector<std::string>{log, fingerprint_of("<start> log", std::nullopt)}));
  EXPECT_NE(fingerprint_of("<start> log 2"), log);
}

// However the log is cut into chunks, the lines up to the reported position are
// marked as replayed and the rest are new.
TEST_F(LogTailerReplay, LinesUpToTheReportedPositionAreReplaysWhateverTheChunks) {
  files.content = "<start> 17:00\nalpha\nbeta\n\ngamma\ndelta\n";
  earlier.reported[fingerprint_of("<start> 17:00")] = 26;  // behind "beta" and the empty line
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{14}, std::size_t{26},
                                  LogTailer::default_chunk_size}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    RecordingSink chunk_sink;
    LogTailer tailer(files, chunk_sink, earlier, "Game.log", chunk);
    tailer.run_pass();
    EXPECT_EQ(chunk_sink.lines, (Lines{"<start> 17:00", "alpha", "beta", "gamma", "delta"}));
    EXPECT_EQ(chunk_sink.replayed, (Lines{"<start> 17:00", "alpha", "beta"}));
  }
}

TEST_F(LogTailerReplay, AnotherLogOrOneCutShorterThanReportedIsAllNew) {
  earlier.reported[fingerprint_of("<start> 17:00")] = 1000;
  files.content = "<start> 18:00\nnew session\n";
  LogTailer other(files, sink, earlier, "Game.log");
  other.run_pass();

  files.content = "<start> 17:00\ncut and written anew\n";
  LogTailer cut(files, sink, earlier, "Game.log");
  cut.run_pass();
  EXPECT_EQ(sink.lines.size(), 4u);
  EXPECT_EQ(sink.replayed, Lines{});
}

// The game starts a new log while the watcher follows the old one: the old
// log's reported position does not hide the new log's lines.
TEST_F(LogTailerReplay, LogReplacedWhileFollowedStartsOverWithItsOwnFingerprint) {
  files.content = "<start> 17:00\nold\nold again\n";
  earlier.reported[fingerprint_of("<start> 17:00")] = files.content.size();
  LogTailer tailer(files, sink, earlier, "Game.log");
  tailer.run_pass();
  EXPECT_EQ(sink.replayed, (Lines{"<start> 17:00", "old", "old again"}));
  files.content = "<start> 19:00\nnew\n";
  tailer.run_pass();
  EXPECT_EQ(sink.replayed.size(), 3u);
  EXPECT_EQ(sink.ends.back(), (LogPosition{fingerprint_of("<start> 19:00"), 18}));
}

// The game often begins a new session's log with the same line as the last
// one. Another file is another log, whether it came while the log was
// followed (already longer than the old one) or while the program was stopped:
// nothing the old log's reported position covers hides its lines.
TEST_F(LogTailerReplay, NewLogWithTheSameFirstLineIsAnotherLog) {
  const std::string old_log = "<start> 17:00\nold\nold again\n";
  const std::string new_log = "<start> 17:00\nlogin as Nova\nfirst event\nsecond event\n";
  const Lines new_lines{"<start> 17:00", "login as Nova", "first event", "second event"};
  const LogPosition new_end{fingerprint_of("<start> 17:00", 2), new_log.size()};
  EXPECT_NE(new_end.log, fingerprint_of("<start> 17:00", 1));
  {
    SCOPED_TRACE("replaced while followed");
    ScriptedFileSystem log;
    RecordingSink followed;
    EarlierRuns runs;
    log.content = old_log;
    LogTailer tailer(log, followed, runs, "Game.log");
    tailer.run_pass();
    log.content = new_log;
    log.file_id = 2;
    tailer.run_pass();
    EXPECT_EQ(Lines(followed.lines.begin() + 3, followed.lines.end()), new_lines);
    EXPECT_EQ(followed.ends.back(), new_end);
  }
  {
    SCOPED_TRACE("written while the program was stopped");
    ScriptedFileSystem log;
    RecordingSink started;
    EarlierRuns runs;
    runs.reported[fingerprint_of("<start> 17:00", 1)] = old_log.size();
    log.content = new_log;
    log.file_id = 2;
    LogTailer(log, started, runs, "Game.log").run_pass();
    EXPECT_EQ(started.lines, new_lines);
    EXPECT_EQ(started.replayed, Lines{});
    EXPECT_EQ(started.ends.back(), new_end);
  }
}

// A log an older version followed is known to it by its first line alone: the
// log takes over what was reported of it, once, so a later log with the same
// first line is all new.
TEST_F(LogTailerReplay, LogFollowedBeforeAnUpgradeTakesOverWhatWasReportedOfIt) {
  files.content = "<start> 17:00\nalpha\nbeta\n";
  earlier.reported[fingerprint_of("<start> 17:00", std::nullopt)] = 20;  // behind "alpha"
  LogTailer(files, sink, earlier, "Game.log").run_pass();
  EXPECT_EQ(sink.replayed, (Lines{"<start> 17:00", "alpha"}));
  EXPECT_EQ(earlier.reported,
            (std::map<std::string, std::uint64_t>{{fingerprint_of("<start> 17:00"), 20}}));

  ScriptedFileSystem next_session;
  RecordingSink next_sink;
  next_session.content = files.content;
  next_session.file_id = 2;
  LogTailer(next_session, next_sink, earlier, "Game.log").run_pass();
  EXPECT_EQ(next_sink.replayed, Lines{});
}

// A first line longer than the fingerprint's bytes: the fingerprint is known
// before the line is complete.
TEST_F(LogTailerReplay, VeryLongFirstLineIsKnownByItsFirstBytes) {
  const std::string first(LogTailer::fingerprint_bytes + 10, 'x');
  files.content = first + "\nnext\n";
  earlier.reported[fingerprint_of(first.substr(0, LogTailer::fingerprint_bytes) + "tail")] =
      first.size() + 1;
  LogTailer tailer(files, sink, earlier, "Game.log", 100);
  tailer.run_pass();
  EXPECT_EQ(sink.replayed, Lines{first});
  EXPECT_EQ(sink.lines, (Lines{first, "next"}));
}

// Lines the filter does not pass are left out; the rest keep their order, their
// replay marks and the position behind their chunk, and a chunk left without a
// line is not handed on.
TEST_F(LogTailerReplay, FilteredBatchesKeepTheirReplayMarksAndPositions) {
  files.content = "<start> 17:00\nkeep one\nnoise\nkeep two\nnoise\nkeep three\nnoise\n";
  earlier.reported[fingerprint_of("<start> 17:00")] = 29;  // behind the first "noise"
  LogTailer tailer(files, sink, earlier, "Game.log", 20, LineFilter(Lines{"keep", "<start>"}));
  tailer.run_pass();
  EXPECT_EQ(sink.batches,
            (std::vector<Lines>{{"<start> 17:00"}, {"keep one", "keep two"}, {"keep three"}}));
  EXPECT_EQ(sink.replayed, (Lines{"<start> 17:00", "keep one"}));
  const std::string log = fingerprint_of("<start> 17:00");
  EXPECT_EQ(sink.ends, (std::vector<LogPosition>{{log, 14}, {log, 38}, {log, 55}}));
  EXPECT_EQ(sink.line_ends, (std::vector<std::uint64_t>{14, 23, 38, 55}));

  files.content += "noise\nnoise again\n";
  tailer.run_pass();
  EXPECT_EQ(sink.batches.size(), 3u);
  EXPECT_EQ(tailer.read_position(), files.content.size());
}

// Each line is named by where it ends in its log, behind its line feed, however
// the log is cut into chunks and whatever its line endings: a report made of it
// is named after it.
TEST_F(LogTailerReplay, EachLineEndsBehindItsLineFeedWhateverTheChunks) {
  files.content = "<start> 17:00\r\none\r\n\r\n\ntwo\nthree \xFF\n";
  earlier.reported[fingerprint_of("<start> 17:00\r")] = 20;  // behind "one"
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{3}, std::size_t{20}, LogTailer::default_chunk_size}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    RecordingSink chunk_sink;
    LogTailer tailer(files, chunk_sink, earlier, "Game.log", chunk);
    tailer.run_pass();
    EXPECT_EQ(chunk_sink.lines, (Lines{"<start> 17:00", "one", "two", "three \xEF\xBF\xBD"}));
    EXPECT_EQ(chunk_sink.line_ends, (std::vector<std::uint64_t>{15, 20, 27, 35}));
    EXPECT_EQ(chunk_sink.replayed, (Lines{"<start> 17:00", "one"}));
  }
}

// The game replaces its log at each start. By the next pass the new log may
// already be longer than what was taken of the old one: it is known as new by
// its first line and read whole from its first byte, under its own fingerprint,
// and nothing the old log's reported position covers hides its lines.
TEST_F(LogTailerReplay, NewLogAlreadyLongerThanTheOldIsReadFromItsFirstByte) {
  const struct {
    const char* name;
    std::string old_log;
    std::string new_log;
  } cases[] = {
      {"replaced by a longer log", "<start> 17:00\nold\n",
       "<start> 19:00\nlogin as Nova\nfirst event\n"},
      {"old first line not yet ended", "<start> 17", "<start> 19:00\nlogin as Nova\nfirst event\n"},
      {"new first line goes on behind the old one", "<start> 17:00\nold\n",
       "<start> 17:00:05\nlogin as Nova\nfirst event\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFileSystem log;
    RecordingSink new_sink;
    EarlierRuns runs;
    log.content = c.old_log;
    runs.reported[fingerprint_of(c.old_log.substr(0, c.old_log.find('\n')))] = c.old_log.size();
    LogTailer tailer(log, new_sink, runs, "Game.log");
    tailer.run_pass();
    const std::size_t old_lines = new_sink.lines.size();
    log.content = c.new_log;
    tailer.run_pass();
    const std::string first_line = c.new_log.substr(0, c.new_log.find('\n'));
    EXPECT_EQ(Lines(new_sink.lines.begin() + static_cast<std::ptrdiff_t>(old_lines),
                    new_sink.lines.end()),
              (Lines{first_line, "login as Nova", "first event"}));
    EXPECT_EQ(new_sink.replayed.size(), old_lines);
    EXPECT_EQ(new_sink.ends.back(), (LogPosition{fingerprint_of(first_line), c.new_log.size()}));
    EXPECT_EQ(tailer.read_position(), c.new_log.size());
  }
}

// The same log goes on: a first line completed later, or longer than the
// fingerprint's bytes, is still that log's, and nothing is read twice.
TEST_F(LogTailerPass, LogThatGoesOnIsNotReadAgain) {
  const std::string long_first(LogTailer::fingerprint_bytes + 40, 'x');
  const struct {
    const char* name;
    std::vector<std::string> writes;
    Lines lines;
  } cases[] = {
      {"first line ended later",
       {"<start> 17", ":00\nlogin\n", "event\n"},
       {"<start> 17:00", "login", "event"}},
      {"first line longer than its fingerprint",
       {long_first.substr(0, 100), long_first.substr(100) + "\nlogin\n", "event\n"},
       {long_first, "login", "event"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFileSystem log;
    RecordingSink log_sink;
    LogTailer tailer(log, log_sink, nothing_reported, "Game.log", 64);
    for (const std::string& write : c.writes) {
      log.content += write;
      tailer.run_pass();
    }
    EXPECT_EQ(log_sink.lines, c.lines);
  }
}

// A log folder as the game keeps it: "logs/Game.log" and the backups folder
// "logs/logbackups", each file with its identity and when it was last written.
class LogFolder : public ReadableFileSystem {
 public:
  struct File {
    std::string content;
    std::optional<std::uint64_t> id;
    std::int64_t written = 0;
  };
  std::map<std::string, File> files;

  // As the game does at a start: the log goes into the backups folder under a
  // new name, and a new one takes its place.
  void move_log_away(const std::string& backup_name, File new_log) {
    files["logs/logbackups/" + backup_name] = std::move(files.at("logs/Game.log"));
    files["logs/Game.log"] = std::move(new_log);
  }

  bool is_file(const std::string& path) override { return files.contains(path); }
  bool is_directory(const std::string&) override { return false; }
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    std::vector<std::string> names;
    for (const auto& [file, _] : files) {
      if (file.starts_with(path + "/")) names.push_back(file.substr(path.size() + 1));
    }
    if (names.empty()) return std::nullopt;
    return names;
  }
  std::optional<std::string> read_file(const std::string& path) override {
    return files.at(path).content;
  }
  std::unique_ptr<OpenFile> open_for_tail(const std::string& path) override {
    const auto found = files.find(path);
    if (found == files.end()) return nullptr;
    return std::make_unique<Open>(found->second);
  }
  std::optional<std::int64_t> last_written_ms(const std::string& path) override {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second.written;
  }
  std::optional<std::string> resolved_path(const std::string& path) override { return path; }
  std::string join_path(std::string_view folder, std::string_view name) override {
    return std::string(folder) + "/" + std::string(name);
  }

 private:
  class Open : public OpenFile {
   public:
    explicit Open(const File& file) : file_(file) {}
    std::optional<std::uint64_t> size() override { return file_.content.size(); }
    bool seek(std::uint64_t offset) override {
      offset_ = offset;
      return true;
    }
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
      if (offset_ >= file_.content.size()) return 0;
      const std::size_t count = file_.content.copy(buffer, capacity, offset_);
      offset_ += count;
      return count;
    }
    std::optional<std::uint64_t> file_id() override { return file_.id; }

   private:
    const File& file_;
    std::uint64_t offset_ = 0;
  };
};

// The game writes a last line and moves its log away before the next pass (a
// crash and an immediate relaunch): that line is read from where the log went,
// under the old log's fingerprint, before the new log is read whole. Another
// backup beginning alike is not it: not the same file, or, where identities are
// not known (a new log is then told only by its first line), not beginning with
// the same bytes.
TEST(LogTailerMovedLog, LinesWrittenJustBeforeTheMoveAreReadFromTheBackup) {
  const struct {
    const char* name;
    std::optional<std::uint64_t> old_id, new_id, other_id;
    std::string new_first_line, other_backup;
  } cases[] = {
      {"identities known, another backup of the same first line written later", 1, 2, 3,
       "<start> 17:00", "<start> 17:00\nold\nsomething else\n"},
      {"identities not known, another backup written later", std::nullopt, std::nullopt,
       std::nullopt, "<start> 18:00", "<start> 16:00\nold\nsomething else\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogFolder folder;
    folder.files["logs/logbackups/earlier.log"] = {"<start> 12:00\nlong ago\n", 9, 50};
    folder.files["logs/Game.log"] = {"<start> 17:00\nold\n", c.old_id, 100};
    RecordingSink sink;
    NothingReported nothing_reported;
    LogTailer tailer(folder, sink, nothing_reported, "logs/Game.log");
    tailer.run_pass();
    const std::string old_log = sink.ends.back().log;

    folder.files["logs/Game.log"].content += "last before the move\n";
    folder.files["logs/Game.log"].written = 110;
    folder.move_log_away("Game Build(1) 17 00.log",
                         {c.new_first_line + "\nnew\nnew again\nand more\n", c.new_id, 120});
    folder.files["logs/logbackups/other.log"] = {c.other_backup, c.other_id, 115};
    tailer.run_pass();

    EXPECT_EQ(sink.lines, (Lines{"<start> 17:00", "old", "last before the move", c.new_first_line,
                                 "new", "new again", "and more"}));
    ASSERT_EQ(sink.ends.size(), 3u);
    EXPECT_EQ(sink.ends[1], (LogPosition{old_log, 39}));
    EXPECT_EQ(sink.ends[2].offset, 37u);
    EXPECT_EQ(tailer.read_position(), 37u);
  }
}

}  // namespace
}  // namespace quorvane
