/*
 * Checks the text built for a batch of imported log lines: a JSON header up to the first line
 * feed, then each line after a line feed of its own, or the header alone when there are no lines.
 */
#include "shell/history_line_events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

TEST(HistoryLinesText, HeaderNamesTheLogAndItsPlaceAndTheLinesFollow) {
  ImportedLines batch;
  batch.log = {"00ab", "C:\\SC\\LIVE\\logbackups\\a \"1\".log", "LIVE"};
  batch.index = 2;
  batch.count = 5;
  // The length 9 keeps the NUL and the text behind it (3 + 1 + 5 bytes); without it the string
  // would end at "two".
  batch.lines.lines = {"<Jump> one", std::string("two\0three", 9)};
  batch.lines.line_ends = {12, 40};
  batch.lines.end = {"00ab", 40};
  const std::string text = history_lines_text(batch);
  const std::size_t header_end = text.find('\n');
  const nlohmann::json header = nlohmann::json::parse(text.substr(0, header_end));
  EXPECT_EQ(header["log"], "00ab");
  EXPECT_EQ(header["ends"], nlohmann::json::array({12, 40}));
  EXPECT_EQ(header["path"], batch.log.path);
  EXPECT_EQ(header["channel"], "LIVE");
  EXPECT_EQ(header["index"], 2);
  EXPECT_EQ(header["logs"], 5);
  EXPECT_EQ(header["last"], false);
  // NUL cannot cross into the web view.
  EXPECT_EQ(text.substr(header_end), "\n<Jump> one\ntwo\xEF\xBF\xBDthree");

  ImportedLines last;
  last.log = batch.log;
  last.lines.end = {"00ab", 0};
  last.last = true;
  // The whole text parses as JSON only because no line follows the header.
  const nlohmann::json alone = nlohmann::json::parse(history_lines_text(last));
  EXPECT_EQ(alone["last"], true);
  EXPECT_TRUE(alone["ends"].empty());
}

}  // namespace
}  // namespace quorvane
