// The watcher moving to the log of the channel the game writes now, over real
// files whose times the test sets, with the passes' clock driven by the test.
#include "core/game_log_follower.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/platform.h"
#include "settings_fakes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What reached the page: lines and notices in order, replays marked.
class FeedSink : public LogLineSink {
 public:
  void deliver(LogLineBatch batch) override {
    if (!batch.switched_to.empty()) feed.push_back("[" + batch.switched_to + "]");
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
      feed.push_back((i < batch.already_reported ? "replay " : "") + batch.lines[i]);
    }
    if (!batch.lines.empty()) handed_back[batch.end.log] = batch.end.offset;
  }
  Lines feed;
  // As the page hands back where each log stands once its lines are reported.
  std::map<std::string, std::uint64_t> handed_back;
};

class HandedBack : public ReportedLogPosition {
 public:
  explicit HandedBack(FeedSink& sink) : sink_(sink) {}
  std::uint64_t reported_up_to(const std::string& log) override {
    const auto found = sink_.handed_back.find(log);
    return found == sink_.handed_back.end() ? 0 : found->second;
  }
  std::uint64_t take_over(const std::string&, const std::string&) override { return 0; }

 private:
  FeedSink& sink_;
};

class GameLogFollowing : public ::testing::Test {
 protected:
  std::string channel_log(const std::string& channel) {
    fs::create_directories(scratch.path() / channel);
    return (scratch.path() / channel / "Game.log").string();
  }
  // Appends and sets the file's time to `minute` minutes into the evening.
  void write(const std::string& log, const std::string& bytes, int minute) {
    std::ofstream(log, std::ios::binary | std::ios::app) << bytes;
    const std::chrono::sys_seconds evening =
        std::chrono::sys_days{std::chrono::year{2027} / 1 / 2} + 18h;
    fs::last_write_time(log,
                        std::chrono::file_clock::from_sys(evening + std::chrono::minutes(minute)));
  }
  GameLogFollower follow(const std::string& log, bool with_others = true) {
    ListGameLogs list;
    if (with_others) list = [this] { return Lines{live, ptu}; };
    return GameLogFollower({.files = *files,
                            .sink = sink,
                            .reported = reported,
                            .path = log,
                            .list_logs = list,
                            .filter = {}},
                           start);
  }

  ScratchFolder scratch;
  std::unique_ptr<FileSystem> files = make_file_system();
  FeedSink sink;
  HandedBack reported{sink};
  std::string live = channel_log("LIVE");
  std::string ptu = channel_log("PTU");
  Clock::time_point start = Clock::now();
};

// The player starts PTU while the watcher follows LIVE: once LIVE has been quiet
// for a minute, the watcher moves to PTU, says so, and reads it from its first
// byte. Back on LIVE later, what was reported of it stays reported.
TEST_F(GameLogFollowing, MovesToTheLogWrittenSinceOnceTheFollowedOneIsQuiet) {
  write(live, "<live> start\nlive one\n", 0);
  write(ptu, "<ptu> old session\n", -600);
  GameLogFollower follower = follow(live);
  follower.run_pass(start);
  write(ptu, "ptu one\n", 1);
  follower.run_pass(start + 59s);
  EXPECT_EQ(follower.path(), live);  // quiet for less than a minute
  follower.run_pass(start + 61s);
  EXPECT_EQ(follower.path(), ptu);
  follower.run_pass(start + 62s);
  EXPECT_EQ(sink.feed,
            (Lines{"<live> start", "live one", "[PTU]", "<ptu> old session", "ptu one"}));

  sink.feed.clear();
  write(live, "live two\n", 5);
  follower.run_pass(start + 200s);
  EXPECT_EQ(follower.path(), live);
  follower.run_pass(start + 201s);
  EXPECT_EQ(sink.feed, (Lines{"[LIVE]", "replay <live> start", "replay live one", "live two"}));
}

// A log written before the watcher began following gives no reason to move,
// nor one written earlier than the followed log's last line, and a configured
// log is never left.
TEST_F(GameLogFollowing, StaysWithoutALogWrittenSinceAndLaterOrWhenConfigured) {
  const struct {
    const char* name;
    int ptu_written_before;  // minutes into the evening, before following began
    int ptu_written_after;   // the same while following; 0: not written
    bool configured;
  } cases[] = {
      {"other log only written before", 3, 0, false},
      {"other log written since, but before the followed one's last line", -10, 1, false},
      {"configured log", -10, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(live);
    fs::remove(ptu);
    write(live, "<live> start\n", 0);
    write(ptu, "<ptu> start\n", c.ptu_written_before);
    GameLogFollower follower = follow(live, !c.configured);
    follower.run_pass(start);
    write(live, "live line\n", 2);
    follower.run_pass(start + 1s);
    if (c.ptu_written_after != 0) write(ptu, "ptu line\n", c.ptu_written_after);
    for (const auto after : {70s, 90s, 300s}) follower.run_pass(start + after);
    EXPECT_EQ(follower.path(), live);
  }
}

}  // namespace
}  // namespace quorvane
