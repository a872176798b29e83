/*
 * Starts the log watcher and checks what reaches the sink. The first tests call start_watcher_once
 * with a launcher that only records, to see when settings are loaded, when a launch happens and
 * that a failed start leaves the flag clear for a retry. The later ones run a real Watcher on a
 * scripted log: its thread calls deliver, while the test blocks in the sink's wait_for until
 * enough lines have come. The sinks therefore guard what they collect with a mutex and signal each
 * arrival through a condition variable.
 */
#include "core/watcher.h"
#include "core/game_log_search.h"
#include "core/log_tailer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "fake_environment.h"
#include "in_memory_file_system.h"
#include "nothing_reported.h"
#include "scripted_file_system.h"

namespace quorvane {
namespace {

using testing::FakeEnvironment;
using testing::InMemoryFileSystem;

class WatcherStart : public ::testing::Test {
 protected:
  // Counts its calls, so a test can tell whether settings were loaded at all. The path is captured
  // by value because the returned function outlives the parameter.
  std::function<std::optional<std::string>()> loader(std::optional<std::string> log_path) {
    return [this, log_path] {
      ++settings_loads;
      return log_path;
    };
  }
  GameLogSearch search() { return game_log_search(GameRuntime::windows, files, environment); }
  // Records the followed path instead of starting a thread. It dereferences followed, so it relies
  // on being called only when a log was found.
  std::function<void(GameLogs)> launcher() {
    return [this](GameLogs logs) { launched.push_back(std::move(*logs.followed)); };
  }

  // Atomic because the racing test hands it to two threads at once.
  std::atomic<bool> started{false};
  InMemoryFileSystem files{'\\'};
  FakeEnvironment environment;
  int settings_loads = 0;
  std::vector<std::string> launched;
};

TEST_F(WatcherStart, RunningWatcherAnswersTrueWithoutLoadingSettings) {
  started = true;
  // This path was never added to files, so the true answer can come only from the flag.
  EXPECT_TRUE(start_watcher_once(started, loader(R"(D:\other.log)"), launcher(), search()));
  EXPECT_EQ(settings_loads, 0);
  EXPECT_TRUE(launched.empty());
}

TEST_F(WatcherStart, NoLogAnswersFalseAndALaterCallWithSavedPathStarts) {
  EXPECT_FALSE(start_watcher_once(started, loader(std::nullopt), launcher(), search()));
  EXPECT_FALSE(started);
  EXPECT_TRUE(launched.empty());

  files.add_file(R"(D:\saved\Game.log)");
  EXPECT_TRUE(start_watcher_once(started, loader(R"(D:\saved\Game.log)"), launcher(), search()));
  EXPECT_TRUE(started);
  EXPECT_EQ(launched, (std::vector<std::string>{R"(D:\saved\Game.log)"}));
  // One load for each call: the failed attempt kept nothing that would spare the second one.
  EXPECT_EQ(settings_loads, 2);
}

TEST_F(WatcherStart, TwoRacingCallsStartOneThread) {
  files.add_file(R"(D:\Game.log)");
  // Both calls wait here until both are in. Not std::latch: the MinGW-w64
  // build's library can miss its wake-up and leave the first to arrive asleep.
  std::mutex gate_guard;
  std::condition_variable gate;
  int in_discovery = 0;
  std::mutex launched_guard;
  int launches = 0;
  // The flag is checked before settings are loaded, so holding both calls here means both saw it
  // clear. Without the gate one call could finish first and the other return early, and nothing
  // would race. Should one call skip the loader, the other would wait forever.
  const auto racing_loader = [&]() -> std::optional<std::string> {
    std::unique_lock lock(gate_guard);
    ++in_discovery;
    gate.notify_all();
    // The first to arrive counts 1, sleeps and releases the lock; the second counts 2, wakes it
    // and passes without sleeping, since the condition already holds.
    gate.wait(lock, [&] { return in_discovery == 2; });
    return R"(D:\Game.log)";
  };
  const auto counting_launcher = [&](GameLogs) {
    // Two launches would come from different threads, so the counter needs the lock to report a
    // wrong 2 reliably.
    const std::lock_guard lock(launched_guard);
    ++launches;
  };
  // Each thread writes its own element, and the first is read only after the join, so no lock is
  // needed.
  bool answers[2] = {false, false};
  std::thread first([&] {
    answers[0] = start_watcher_once(started, racing_loader, counting_launcher, search());
  });
  answers[1] = start_watcher_once(started, racing_loader, counting_launcher, search());
  first.join();

  EXPECT_TRUE(answers[0]);
  EXPECT_TRUE(answers[1]);
  EXPECT_EQ(launches, 1);
}

TEST_F(WatcherStart, ThreadThatCannotBeCreatedAnswersFalseAndAllowsRetry) {
  files.add_file(R"(D:\Game.log)");
  // std::thread's constructor throws this error when the system cannot create a thread.
  const auto failing_launcher = [](GameLogs) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_FALSE(start_watcher_once(started, loader(R"(D:\Game.log)"), failing_launcher, search()));
  // A flag left set would make the retry answer true without launching anything.
  EXPECT_FALSE(started);
  EXPECT_TRUE(start_watcher_once(started, loader(R"(D:\Game.log)"), launcher(), search()));
}

// Waits for lines from the watcher thread.
class WaitingSink : public LogLineSink {
 public:
  void deliver(LogLineBatch batch) override {
    const std::lock_guard lock(guard_);
    for (std::string& line : batch.lines) lines_.push_back(std::move(line));
    arrived_.notify_all();
  }
  // Gives up after ten seconds and returns a copy of what has come, so a missing line fails the
  // comparison instead of hanging the test.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(guard_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex guard_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

TEST(Watcher, FollowsTheLogFromItsFirstStartAndStopsWhenDestroyed) {
  testing::ScriptedFileSystem files;
  WaitingSink sink;
  files.content = "first\nsecond\n";

  int settings_loads = 0;
  const auto load = [&]() -> std::optional<std::string> {
    ++settings_loads;
    // Any name will do: the scripted file system ignores the path and calls it a file while
    // openable is set.
    return "Game.log";
  };
  {
    // Declared ahead of the watcher and so destroyed after it, because its thread may use them
    // until it is joined.
    FakeEnvironment environment;
    testing::NothingReported nothing_reported;
    Watcher watcher(files, sink, nothing_reported,
                    game_log_search(GameRuntime::windows, files, environment));
    EXPECT_TRUE(watcher.start(load));
    EXPECT_EQ(sink.wait_for(2), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(watcher.start(load));
    EXPECT_EQ(settings_loads, 1);
  }
  // The thread has ended: the objects it used may go now.
}

// A page that replaced another wants the evening again: the watcher reads the
// followed log once more from its first byte, marking what has been reported by
// then, and stamps that reading's batches with the number the sink asked for.
class ReadingSink : public LogLineSink {
 public:
  // Keeps whole batches, since the reading number and the reported count belong to the batch and
  // not to its lines.
  void deliver(LogLineBatch batch) override {
    const std::lock_guard lock(guard_);
    batches_.push_back(std::move(batch));
    arrived_.notify_all();
  }
  std::uint64_t reading_wanted() override { return wanted; }
  // The lines of `reading`, and how many of them were reported, once `count`
  // lines of it have come.
  std::pair<std::vector<std::string>, std::size_t> wait_for(std::uint64_t reading,
                                                            std::size_t count) {
    std::unique_lock lock(guard_);
    std::vector<std::string> lines;
    std::size_t reported = 0;
    // The condition runs again at every wake-up and counts from the start, hence the clearing;
    // otherwise earlier batches would be added twice. The values returned are those of its last
    // run, made under the lock.
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
      lines.clear();
      reported = 0;
      for (const LogLineBatch& batch : batches_) {
        if (batch.reading != reading) continue;
        lines.insert(lines.end(), batch.lines.begin(), batch.lines.end());
        reported += batch.already_reported;
      }
      return lines.size() >= count;
    });
    return {lines, reported};
  }
  std::atomic<std::uint64_t> wanted = 0;

 private:
  std::mutex guard_;
  std::condition_variable arrived_;
  std::vector<LogLineBatch> batches_;
};

// Lets the test move the reported position while the watcher's thread is reading it, which is why
// offset is atomic.
struct SettableReported : ReportedLogPosition {
  std::uint64_t reported_up_to(const std::string&) override { return offset; }
  std::uint64_t take_over(const std::string&, const std::string&) override { return 0; }
  std::atomic<std::uint64_t> offset = 0;
};

TEST(Watcher, ReadsTheLogAgainFromItsFirstByteWhenTheSinkWantsANewReading) {
  testing::ScriptedFileSystem files;
  files.content = "first\nsecond\n";
  ReadingSink sink;
  SettableReported reported;
  FakeEnvironment environment;
  Watcher watcher(files, sink, reported, game_log_search(GameRuntime::windows, files, environment));
  ASSERT_TRUE(watcher.start([] { return "Game.log"; }));
  using Lines = std::vector<std::string>;
  EXPECT_EQ(sink.wait_for(0, 2), std::make_pair(Lines{"first", "second"}, std::size_t{0}));
  // The first line's report was kept meanwhile.
  reported.offset = 6;
  // Set after the offset, because the watcher may begin the new reading at once. "first\n" takes
  // bytes 0 to 5 and ends at 6, so it counts as reported; "second\n" ends at 13 and does not.
  sink.wanted = 1;
  EXPECT_EQ(sink.wait_for(1, 2), std::make_pair(Lines{"first", "second"}, std::size_t{1}));
}

}  // namespace
}  // namespace quorvane
