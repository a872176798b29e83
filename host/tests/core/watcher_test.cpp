#include "core/watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <system_error>
#include <thread>

#include "scripted_file_system.h"
#include "windows_style_file_system.h"

namespace quorvane {
namespace {

using testing::WindowsStyleFileSystem;

class WatcherStart : public ::testing::Test {
 protected:
  std::function<std::optional<std::string>()> loader(std::optional<std::string> log_path) {
    return [this, log_path] {
      ++settings_loads;
      return log_path;
    };
  }
  std::function<void(std::string)> launcher() {
    return [this](std::string path) { launched.push_back(std::move(path)); };
  }

  std::atomic<bool> started{false};
  WindowsStyleFileSystem files;
  int settings_loads = 0;
  std::vector<std::string> launched;
};

TEST_F(WatcherStart, RunningWatcherAnswersTrueWithoutLoadingSettings) {
  started = true;
  EXPECT_TRUE(start_watcher_once(started, files, loader(R"(D:\other.log)"), launcher()));
  EXPECT_EQ(settings_loads, 0);
  EXPECT_TRUE(launched.empty());
}

TEST_F(WatcherStart, NoLogAnswersFalseAndALaterCallWithSavedPathStarts) {
  EXPECT_FALSE(start_watcher_once(started, files, loader(std::nullopt), launcher()));
  EXPECT_FALSE(started);
  EXPECT_TRUE(launched.empty());

  files.add_file(R"(D:\saved\Game.log)");
  EXPECT_TRUE(start_watcher_once(started, files, loader(R"(D:\saved\Game.log)"), launcher()));
  EXPECT_TRUE(started);
  EXPECT_EQ(launched, (std::vector<std::string>{R"(D:\saved\Game.log)"}));
  EXPECT_EQ(settings_loads, 2);
}

TEST_F(WatcherStart, TwoRacingCallsStartOneThread) {
  files.add_file(R"(D:\Game.log)");
  std::latch both_in_discovery(2);
  std::mutex launched_guard;
  int launches = 0;
  const auto racing_loader = [&]() -> std::optional<std::string> {
    both_in_discovery.arrive_and_wait();
    return R"(D:\Game.log)";
  };
  const auto counting_launcher = [&](std::string) {
    const std::lock_guard lock(launched_guard);
    ++launches;
  };
  bool answers[2] = {false, false};
  std::thread first(
      [&] { answers[0] = start_watcher_once(started, files, racing_loader, counting_launcher); });
  answers[1] = start_watcher_once(started, files, racing_loader, counting_launcher);
  first.join();

  EXPECT_TRUE(answers[0]);
  EXPECT_TRUE(answers[1]);
  EXPECT_EQ(launches, 1);
}

TEST_F(WatcherStart, ThreadThatCannotBeCreatedAnswersFalseAndAllowsRetry) {
  files.add_file(R"(D:\Game.log)");
  const auto failing_launcher = [](std::string) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_FALSE(start_watcher_once(started, files, loader(R"(D:\Game.log)"), failing_launcher));
  EXPECT_FALSE(started);
  EXPECT_TRUE(start_watcher_once(started, files, loader(R"(D:\Game.log)"), launcher()));
}

// Waits for lines from the watcher thread.
class WaitingSink : public LogLineSink {
 public:
  void deliver(std::vector<std::string> batch) override {
    const std::lock_guard lock(guard_);
    for (std::string& line : batch) lines_.push_back(std::move(line));
    arrived_.notify_all();
  }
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

TEST(StartWatcher, FollowsTheLogOncePerProcess) {
  // The watcher thread runs until the process ends, so what it uses must too.
  auto* files = new testing::ScriptedFileSystem;
  auto* sink = new WaitingSink;
  files->content = "first\nsecond\n";

  int settings_loads = 0;
  const auto load = [&]() -> std::optional<std::string> {
    ++settings_loads;
    return "Game.log";
  };
  EXPECT_TRUE(start_watcher(*files, *sink, load, find_game_log));
  EXPECT_EQ(sink->wait_for(2), (std::vector<std::string>{"first", "second"}));

  EXPECT_TRUE(start_watcher(*files, *sink, load, find_game_log));
  EXPECT_EQ(settings_loads, 1);
}

}  // namespace
}  // namespace quorvane
