// quorvane-headless following a log that this test writes as the game would:
// appending, cutting short, deleting and re-creating it while the watcher runs.
// Passes are a second apart, so each case waits a little over a second wherever
// a pass must fall between two writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "headless_process.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Long enough for at least one pass to run.
void wait_for_a_pass() { std::this_thread::sleep_for(std::chrono::milliseconds(1300)); }

class HeadlessLogFollowing : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(config_home / "com.ostrel.quorvane");
    std::ofstream(config_home / "com.ostrel.quorvane" / "config.json")
        << nlohmann::json{{"logPath", log.string()}}.dump();
  }
  void TearDown() override { fs::remove_all(scratch); }

  void write(const std::string& bytes, std::ios::openmode mode = std::ios::app) {
    std::ofstream(log, std::ios::binary | mode) << bytes;
  }
  // The log appears at once with all of `bytes`: a pass between creating it and
  // writing would see an empty file.
  void create_whole(const std::string& bytes) {
    const fs::path written = log.string() + ".new";
    std::ofstream(written, std::ios::binary) << bytes;
    fs::rename(written, log);
  }

  void start_watching(const std::string& args = "{}") {
    headless.emplace(config_home);
    headless->send(R"({"id":1,"cmd":"start_watcher","args":)" + args + "}");
  }

  // The next `count` log lines; the start_watcher answer may come between them.
  Lines next_lines(std::size_t count) {
    Lines lines;
    while (lines.size() < count) {
      const std::optional<std::string> output = headless->read_line(std::chrono::seconds(5));
      if (!output) break;
      const nlohmann::json message = nlohmann::json::parse(*output);
      if (message.value("event", "") == "log-line") {
        lines.push_back(message["payload"].get<std::string>());
      } else {
        EXPECT_EQ(message, (nlohmann::json{{"id", 1}, {"ok", true}}));
      }
    }
    return lines;
  }

  // Appends a last line and expects `lines` and then it: a line sent twice or
  // one sent too early would stand in front of it.
  void expect_lines_then_end(const Lines& lines) {
    write("end\n");
    Lines expected = lines;
    expected.push_back("end");
    EXPECT_EQ(next_lines(expected.size()), expected);
  }

  fs::path scratch =
      fs::temp_directory_path() / ("quorvane-follow-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path config_home = scratch / "config";
  fs::path log = scratch / "Game.log";
  std::optional<HeadlessProcess> headless;
};

TEST_F(HeadlessLogFollowing, LinesPresentAtStartArriveWithCrLfAndLoneCr) {
  write("one\r\n\r\n\ntwo has a\rlone CR\n  spaced  \n");
  start_watching();
  expect_lines_then_end({"one", "two has a\rlone CR", "  spaced  "});
}

TEST_F(HeadlessLogFollowing, LineWrittenInTwoPartsArrivesOnceWhole) {
  write("first\n");
  start_watching();
  EXPECT_EQ(next_lines(1), Lines{"first"});
  write("second ");
  wait_for_a_pass();
  write("half\n");
  expect_lines_then_end({"second half"});
}

TEST_F(HeadlessLogFollowing, CharacterSplitAcrossPassesArrivesWhole) {
  write("start\n");
  start_watching();
  EXPECT_EQ(next_lines(1), Lines{"start"});
  write("fuel 100 \xE2\x82");
  wait_for_a_pass();
  write("\xAC\n");
  expect_lines_then_end({"fuel 100 \xE2\x82\xAC"});
}

TEST_F(HeadlessLogFollowing, InvalidBytesArriveAsReplacementCharacters) {
  write("bad \xFF\xFE byte\n");
  start_watching();
  expect_lines_then_end({"bad \xEF\xBF\xBD\xEF\xBF\xBD byte"});
}

TEST_F(HeadlessLogFollowing, TruncatedLogIsReadAgainFromItsStart) {
  write("an old line of the last session\nunfinished old text");
  start_watching();
  EXPECT_EQ(next_lines(1), Lines{"an old line of the last session"});
  write("new\n", std::ios::trunc);
  expect_lines_then_end({"new"});
}

TEST_F(HeadlessLogFollowing, DeletedLogRecreatedSmallerIsReadFromItsStart) {
  write("an old line of the last session\n");
  start_watching();
  EXPECT_EQ(next_lines(1), Lines{"an old line of the last session"});
  fs::remove(log);
  wait_for_a_pass();
  write("fresh\n");
  expect_lines_then_end({"fresh"});
}

// The game moves its log away at each start and writes a new one, which may be
// longer than the old one by the next pass: another file is a new log, read
// from its first byte, also when it begins as the old one did.
TEST_F(HeadlessLogFollowing, LogRecreatedLargerIsReadFromItsStart) {
  const struct {
    const char* name;
    std::string recreated;
    Lines arriving;
  } cases[] = {
      {"a new session's log",
       "<2027-01-02T20:00:00Z> Log started\nlogin as Nova\nfirst event\n",
       {"<2027-01-02T20:00:00Z> Log started", "login as Nova", "first event"}},
      {"a new session's log with the old one's first line",
       "<2027-01-02T18:00:00Z> Log started\nlogin as Nova\n",
       {"<2027-01-02T18:00:00Z> Log started", "login as Nova"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("<2027-01-02T18:00:00Z> Log started\n", std::ios::trunc);
    start_watching();
    EXPECT_EQ(next_lines(1), Lines{"<2027-01-02T18:00:00Z> Log started"});
    create_whole(c.recreated);
    expect_lines_then_end(c.arriving);
    headless.reset();
  }
}

// The page names the texts its rules need; lines holding none stay in the host.
// Texts it cannot name exactly (not a list of texts, one holding U+FFFD, which
// stands for bytes that are no UTF-8) let every line through.
TEST_F(HeadlessLogFollowing, OnlyLinesHoldingTheNamedTextsArrive) {
  const std::string lines = "noise\nkeep one\nbad \xFF keep\nmore noise\n";
  const struct {
    std::string args;
    Lines arriving;
  } cases[] = {
      {R"({"lineTexts":["keep","end"]})", {"keep one", "bad \xEF\xBF\xBD keep"}},
      {R"({"lineTexts":null})", {"noise", "keep one", "bad \xEF\xBF\xBD keep", "more noise"}},
      {R"({"lineTexts":["keep",5]})", {"noise", "keep one", "bad \xEF\xBF\xBD keep", "more noise"}},
      {R"({"lineTexts":["end","\ufffd"]})",
       {"noise", "keep one", "bad \xEF\xBF\xBD keep", "more noise"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    write(lines, std::ios::trunc);
    start_watching(c.args);
    expect_lines_then_end(c.arriving);
    headless.reset();
  }
}

// Rules the page takes while the client runs may need other lines: the texts of
// a later start_watcher are used for the lines written after it.
TEST_F(HeadlessLogFollowing, ALaterStartsTextsAreUsedForTheLinesWrittenAfterIt) {
  write("old rule\nnew rule\n");
  start_watching(R"({"lineTexts":["old","end"]})");
  EXPECT_EQ(next_lines(1), Lines{"old rule"});
  headless->send(R"({"id":2,"cmd":"start_watcher","args":{"lineTexts":["new","end"]}})");
  // Its answer (the first start's may come before it), then a pass that takes
  // the texts before the next lines are written.
  for (;;) {
    const std::optional<std::string> output = headless->read_line(std::chrono::seconds(5));
    ASSERT_TRUE(output);
    const nlohmann::json message = nlohmann::json::parse(*output);
    if (message.value("id", 0) != 2) continue;
    EXPECT_EQ(message, (nlohmann::json{{"id", 2}, {"ok", true}}));
    break;
  }
  wait_for_a_pass();
  write("old rule again\nnew rule again\n");
  expect_lines_then_end({"new rule again"});
}

}  // namespace
}  // namespace quorvane
