// Thousands of random writes, truncations, deletions and re-creations of a real
// file, with a tailer pass run directly between them, checked against a model of
// what must have been delivered: every line once and in order, read again only
// when the file shrank below the read position or no longer begins with the
// first line it began with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/log_tailer.h"
#include "nothing_reported.h"
#include "platform/platform.h"
#include "scripted_file_system.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// What a pass must deliver, from what is on disk when the pass runs.
class TailModel {
 public:
  void pass(const std::optional<std::string>& disk) {
    if (!disk) return;
    if (disk->size() < position_ || disk->compare(0, head_.size(), head_) != 0) {
      position_ = 0;
      unfinished_.clear();
    }
    if (disk->size() <= position_) return;
    unfinished_ += disk->substr(position_);
    position_ = disk->size();
    // The first line up to the fingerprint's bytes, with its line feed.
    const std::string first = disk->substr(0, LogTailer::fingerprint_bytes);
    head_ = first.substr(
        0, first.find('\n') == std::string::npos ? first.size() : first.find('\n') + 1);
    std::size_t line_feed;
    while ((line_feed = unfinished_.find('\n')) != std::string::npos) {
      // A line feed ends any partial character, so a line's bytes decode alone;
      // the decoder's own tests cover how they decode.
      LogLineDecoder one_line;
      std::vector<std::string> decoded;
      one_line.feed(std::string_view(unfinished_).substr(0, line_feed + 1), decoded);
      lines.insert(lines.end(), decoded.begin(), decoded.end());
      unfinished_.erase(0, line_feed + 1);
    }
  }

  // Everything delivered since the start, never cleared, so it can be compared with all that a
  // sink has received.
  std::vector<std::string> lines;

 private:
  std::uint64_t position_ = 0;
  std::string unfinished_;
  std::string head_;
};

class RandomLog {
 public:
  explicit RandomLog(std::uint32_t seed) : random_(seed) {}

  // Uniform in 0 to limit - 1. The limit must be at least 1, since 0 - 1 wraps around; callers
  // passing a size that can be 0 add 1 first.
  std::size_t below(std::size_t limit) {
    return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random_);
  }

  std::string line_text() {
    static const std::vector<std::string> pieces = {"<2024-06-11T18:22:03.512Z> ",
                                                    "[Notice] ",
                                                    "<Jump Drive State Changed> ",
                                                    "Stanton ",
                                                    "OOC_Stanton_1_Hurston ",
                                                    "player=",
                                                    "\xC3\xA4",
                                                    "\xE2\x82\xAC",
                                                    "\xF0\x9F\x9A\x80",
                                                    " ",
                                                    "\t",
                                                    "\r",
                                                    "x",
                                                    "0123456789"};
    std::string text;
    // 0 to 11 pieces, so empty lines occur. No piece holds a line feed; only whole_lines() adds
    // them.
    const std::size_t count = below(12);
    for (std::size_t i = 0; i < count; ++i) text += pieces[below(pieces.size())];
    return text;
  }

  std::string whole_lines() {
    std::string bytes;
    const std::size_t count = 1 + below(4);
    for (std::size_t i = 0; i < count; ++i) {
      bytes += line_text();
      bytes += below(3) == 0 ? "\r\n" : "\n";
    }
    return bytes;
  }

  // Part of a line, cut anywhere, even inside a character.
  std::string line_piece() {
    const std::string text = line_text() + line_text();
    return text.substr(0, below(text.size() + 1));
  }

  std::string invalid_bytes() {
    // None of these holds a line feed, so the bytes always land inside a line and must not end it.
    static const std::vector<std::string> bad = {"\xFF",         "\x80",     "\xC0\xAF",
                                                 "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"};
    return bad[below(bad.size())];
  }

 private:
  std::mt19937 random_;
};

class LogTailerModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown deletes this folder with all its content, so the name has to be one that nothing
    // else uses.
    folder = fs::temp_directory_path() /
             ("quorvane-tail-model-" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder);
    path = folder / "Game.log";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Keeps a missing file (nullopt) apart from an empty one (""): the model ignores the first but
  // restarts at zero for the second once it has read anything.
  std::optional<std::string> disk() const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Creates the file if it is missing, so an append after a deletion is a re-creation too. The
  // temporary stream closes at the end of the statement, which puts the bytes in the file before
  // the next pass.
  void append(const std::string& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }
  void replace(const std::string& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path folder;
  fs::path path;
};

TEST_F(LogTailerModel, RandomWritesTruncationsAndDeletionsDeliverEveryLineOnce) {
  const std::uint32_t seed = 1729;
  RandomLog random(seed);
  const std::unique_ptr<FileSystem> files = make_file_system();
  testing::RecordingSink small_chunk_sink;
  testing::RecordingSink large_chunk_sink;
  testing::NothingReported nothing_reported;
  LogTailer small_chunks(*files, small_chunk_sink, nothing_reported, path.string(), 7);
  LogTailer large_chunks(*files, large_chunk_sink, nothing_reported, path.string());
  TailModel model;

  for (int step = 0; step < 4000; ++step) {
    const std::optional<std::string> now = disk();
    switch (random.below(10)) {
      case 0:
      case 1:
        append(random.whole_lines());
        break;
      case 2:
      case 3:
        append(random.line_piece());
        break;
      case 4:
        append(random.invalid_bytes());
        break;
      case 5:
        if (now) fs::resize_file(path, random.below(now->size() + 1));
        break;
      case 6:
        fs::remove(path);
        break;
      case 7: {
        // Re-created, smaller or larger than before.
        const std::size_t old_size = now ? now->size() : 0;
        std::string fresh;
        const std::size_t target =
            random.below(2) == 0 ? random.below(old_size + 1) : old_size + 1 + random.below(400);
        while (fresh.size() < target) fresh += random.whole_lines();
        replace(fresh.substr(0, target));
        break;
      }
      default: {
        const std::optional<std::string> seen = disk();
        small_chunks.run_pass();
        large_chunks.run_pass();
        model.pass(seen);
        ASSERT_EQ(small_chunk_sink.lines, model.lines) << "seed " << seed << " step " << step;
        ASSERT_EQ(large_chunk_sink.lines, model.lines) << "seed " << seed << " step " << step;
      }
    }
  }
  EXPECT_GT(model.lines.size(), 1000u);
}

}  // namespace
}  // namespace quorvane
