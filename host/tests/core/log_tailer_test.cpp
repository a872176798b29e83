#include "core/log_tailer.h"

#include <gtest/gtest.h>

#include "scripted_file_system.h"

namespace quorvane {
namespace {

using Lines = std::vector<std::string>;
using testing::RecordingSink;
using testing::ScriptedFileSystem;

class LogTailerPass : public ::testing::Test {
 protected:
  LogTailer make_tailer(std::size_t chunk_size = LogTailer::default_chunk_size) {
    return LogTailer(files, sink, "Game.log", chunk_size);
  }

  ScriptedFileSystem files;
  RecordingSink sink;
};

TEST_F(LogTailerPass, FirstPassSendsEveryLineAlreadyInTheFile) {
  files.content = "one\r\n\ntwo\n  three \n";
  LogTailer tailer = make_tailer();
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"one", "two", "  three "}));
  EXPECT_EQ(sink.batches.size(), 1u);
  EXPECT_EQ(tailer.read_position(), files.content.size());
}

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
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"done", "half a line"}));
}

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
  EXPECT_EQ(tailer.read_position(), 2u);
  files.seek_fails = false;
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"a", "b"}));
}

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

TEST_F(LogTailerPass, TextWrittenBetweenSizeQueryAndReadIsSentOnce) {
  LogTailer tailer = make_tailer();
  files.content = "a\n";
  files.written_after_size_query = "b\n";
  tailer.run_pass();
  EXPECT_EQ(tailer.read_position(), 4u);
  tailer.run_pass();
  EXPECT_EQ(sink.lines, (Lines{"a", "b"}));
}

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

}  // namespace
}  // namespace quorvane
