// The tailer on the real Windows file system while another process, playing the
// game, appends to the log, renames it and deletes it. The game must never be
// refused while the watcher has the log open.
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_log_follower.h"
#include "core/log_tailer.h"
#include "nothing_reported.h"
#include "platform/platform.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using Lines = std::vector<std::string>;
using testing::TempFolder;

class CollectingSink : public LogLineSink {
 public:
  void deliver(LogLineBatch batch) override {
    const std::lock_guard lock(mutex_);
    lines_.insert(lines_.end(), batch.lines.begin(), batch.lines.end());
  }
  Lines take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  Lines lines_;
};

// The game's side, in its own process.
int game(const std::string& arguments) {
  return testing::run_program(testing::build_file(LOG_WRITER_PATH), arguments);
}
std::string in_quotes(const std::string& path) { return '"' + path + '"'; }

class TailerTest : public ::testing::Test {
 protected:
  TempFolder folder{"quorvane tailer \xc3\xa4"};
  std::string log = folder.file("Game.log");
  std::unique_ptr<FileSystem> files = make_file_system();
  CollectingSink sink;
  testing::NothingReported nothing_reported;
  LogTailer tailer{*files, sink, nothing_reported, log};
};

TEST_F(TailerTest, FollowsAppendsOfAnotherProcessWhileTheLogIsHeldOpen) {
  ASSERT_EQ(game("append " + in_quotes(log) + " \"<Join PU> first\""), 0);
  tailer.run_pass();
  EXPECT_EQ(sink.take(), (Lines{"<Join PU> first"}));

  // The watcher has the log open, as during a pass.
  auto held = files->open_for_tail(log);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(game("append " + in_quotes(log) + " second"), 0);
  ASSERT_EQ(game("append-partial " + in_quotes(log) + " \"third, half\""), 0);
  EXPECT_EQ(held->size(), std::string("<Join PU> first\nsecond\nthird, half").size());
  held.reset();

  tailer.run_pass();
  EXPECT_EQ(sink.take(), (Lines{"second"}));
  ASSERT_EQ(game("append " + in_quotes(log) + " \" done\""), 0);
  tailer.run_pass();
  EXPECT_EQ(sink.take(), (Lines{"third, half done"}));
}

TEST_F(TailerTest, GameCanRenameTheOpenLogAndStartANewOne) {
  ASSERT_EQ(game("append " + in_quotes(log) + " \"a line of the old log\""), 0);
  tailer.run_pass();
  sink.take();

  auto held = files->open_for_tail(log);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(game("rename " + in_quotes(log) + ' ' + in_quotes(folder.file("Game-backup.log"))), 0);
  held.reset();
  ASSERT_EQ(game("append " + in_quotes(log) + " new"), 0);

  // The new log is smaller than the read position: read from its first byte.
  tailer.run_pass();
  EXPECT_EQ(sink.take(), (Lines{"new"}));
}

// Between two passes the game writes a last line, moves its log into the
// backups folder and starts a new one with the same first line, longer already:
// the old log is read to its end first, then the new one whole, which its file
// identity tells apart from the old one.
TEST_F(TailerTest, GameMovesItsLogAwayAndStartsOneWithTheSameFirstLine) {
  ASSERT_EQ(game("append " + in_quotes(log) + " \"<start> 17:00\""), 0);
  tailer.run_pass();
  EXPECT_EQ(sink.take(), (Lines{"<start> 17:00"}));

  ASSERT_EQ(game("append " + in_quotes(log) + " \"last before the move\""), 0);
  files->create_directories(folder.file("logbackups"));
  ASSERT_EQ(game("rename " + in_quotes(log) + ' ' +
                 in_quotes(folder.file("logbackups\\Game Build 17 00.log"))),
            0);
  for (const char* line : {"<start> 17:00", "new session", "its first event"}) {
    ASSERT_EQ(game("append " + in_quotes(log) + " \"" + line + '"'), 0);
  }
  tailer.run_pass();
  EXPECT_EQ(sink.take(),
            (Lines{"last before the move", "<start> 17:00", "new session", "its first event"}));
}

TEST_F(TailerTest, GameCanDeleteTheOpenLogAndTheTailerWaitsForIt) {
  ASSERT_EQ(game("append " + in_quotes(log) + " \"before the delete\""), 0);
  tailer.run_pass();
  sink.take();

  auto held = files->open_for_tail(log);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(game("delete " + in_quotes(log)), 0);
  held.reset();

  tailer.run_pass();
  EXPECT_EQ(sink.take(), Lines{});
  const std::uint64_t position = tailer.read_position();

  ASSERT_EQ(game("append " + in_quotes(log) + " back"), 0);
  tailer.run_pass();
  EXPECT_EQ(sink.take(), (Lines{"back"}));
  EXPECT_LT(tailer.read_position(), position);
}

TEST_F(TailerTest, WatcherThreadFollowsTheGameUntilStopped) {
  ASSERT_EQ(game("append " + in_quotes(log) + " \"already there\""), 0);
  StopSignal stop;
  LineFilterSlot later_filters;
  std::thread watcher(tail_game_log, std::ref(stop),
                      FollowedGameLog{.files = *files,
                                      .sink = sink,
                                      .reported = nothing_reported,
                                      .path = log,
                                      .list_logs = {},
                                      .filter = {}},
                      std::ref(later_filters));
  // Ends the thread however the checks below end.
  struct Joined {
    StopSignal& stop;
    std::thread& thread;
    ~Joined() {
      stop.request();
      thread.join();
    }
  } joined{stop, watcher};

  Lines seen;
  const auto saw = [&](const Lines& expected) {
    return testing::wait_until([&] {
      for (auto& line : sink.take()) seen.push_back(std::move(line));
      return seen == expected;
    });
  };
  EXPECT_TRUE(saw({"already there"}));
  ASSERT_EQ(game("append " + in_quotes(log) + " \"while running\""), 0);
  EXPECT_TRUE(saw({"already there", "while running"})) << ::testing::PrintToString(seen);
}

}  // namespace
}  // namespace quorvane
