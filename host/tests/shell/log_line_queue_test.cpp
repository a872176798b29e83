#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/log_line_queue.h"

namespace quorvane {
namespace {

// Runs dispatched tasks only when the test says so, like a busy UI thread. The
// page takes each batch in a later task, or, while it is held, when the test says.
class FakeBackend final : public WebViewBackend {
 public:
  void dispatch(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  void emit_event(std::string_view event, std::string payload_lines,
                  std::function<void()> taken) override {
    EXPECT_EQ(event, "log-line");
    batches.push_back(std::move(payload_lines));
    if (page_held) {
      held_batches.push_back(std::move(taken));
    } else {
      dispatch(std::move(taken));
    }
  }
  void on_page_replaced(std::string event, std::function<void()> replaced) override {
    EXPECT_EQ(event, "log-line");
    page_replaced = std::move(replaced);
  }
  void page_takes_held_batch() {
    std::function<void()> taken = std::move(held_batches.front());
    held_batches.erase(held_batches.begin());
    taken();
  }

  bool run_one() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) return false;
      task = std::move(tasks.front());
      tasks.erase(tasks.begin());
    }
    task();
    return true;
  }
  std::size_t pending() {
    std::lock_guard lock(mutex);
    return tasks.size();
  }

  std::mutex mutex;
  std::vector<std::function<void()>> tasks;
  std::vector<std::string> batches;
  bool page_held = false;
  std::vector<std::function<void()>> held_batches;
  std::function<void()> page_replaced;
};

LogLineBatch batch_of(std::vector<std::string> lines, std::size_t already_reported = 0,
                      LogPosition end = {"0123456789abcdef", 1}) {
  // The lines end one byte apart, the last one where the batch ends when it can.
  std::vector<std::uint64_t> line_ends;
  const std::uint64_t first_end = end.offset >= lines.size() ? end.offset + 1 - lines.size() : 1;
  for (std::size_t line = 0; line < lines.size(); ++line) line_ends.push_back(first_end + line);
  return {std::move(lines), already_reported, std::move(end), std::move(line_ends), {}};
}

// The page's side of a batch: the bridge splits it at line feeds, the first part
// saying what the batch is.
std::vector<std::string> lines_of(const std::string& payload_lines) {
  std::vector<std::string> lines;
  std::size_t start = payload_lines.find('\n') + 1;
  for (std::size_t end; (end = payload_lines.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(payload_lines.substr(start, end - start));
  }
  lines.push_back(payload_lines.substr(start));
  return lines;
}

TEST(LogLineQueue, BatchesWaitingWhileTheUiIsBusyGoOutAsOneScriptInOrder) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  queue.deliver(batch_of({"a", "b"}));
  queue.deliver(batch_of({"c"}));
  queue.deliver(batch_of({}));
  queue.deliver(batch_of({"d", "e"}));
  EXPECT_EQ(backend.pending(), 1u);
  while (backend.run_one()) {
  }
  ASSERT_EQ(backend.batches.size(), 1u);
  EXPECT_EQ(lines_of(backend.batches[0]), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  queue.deliver(batch_of({"f"}));
  while (backend.run_one()) {
  }
  ASSERT_EQ(backend.batches.size(), 2u);
  EXPECT_EQ(lines_of(backend.batches[1]), std::vector<std::string>{"f"});
}

// The page learns which lines were reported by an earlier run (they lead the
// log), where the log stands behind the last line of what it got and where
// each line ends; lines of another log (the game started a new one) go in a
// text of their own, as the header names one log.
TEST(LogLineQueue, BatchTextSaysWhatWasReportedAndWhereTheLogStands) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  queue.deliver(batch_of({"a", "b"}, 2, {"f1", 10}));
  queue.deliver(batch_of({"c", "d", "e"}, 1, {"f1", 30}));
  queue.deliver(batch_of({"f"}, 0, {"f1", 40}));
  queue.deliver(batch_of({"g"}, 0, {"f2", 8}));
  while (backend.run_one()) {
  }
  ASSERT_EQ(backend.batches.size(), 2u);
  const auto header = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  EXPECT_EQ(header(backend.batches[0]),
            R"({"replay":3,"log":"f1","offset":40,"ends":[9,10,28,29,30,40]})");
  EXPECT_EQ(lines_of(backend.batches[0]), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(header(backend.batches[1]), R"({"replay":0,"log":"f2","offset":8,"ends":[8]})");

  // The watcher moved to another channel's log: a text without lines says so.
  LogLineBatch notice;
  notice.switched_to = "PTU";
  queue.deliver(std::move(notice));
  while (backend.run_one()) {
  }
  ASSERT_EQ(backend.batches.size(), 3u);
  EXPECT_EQ(backend.batches[2], R"({"replay":0,"log":"","offset":0,"ends":[],"switched":"PTU"})");
}

TEST(LogLineQueue, LineTextArrivesUnchanged) {
  const std::vector<std::string> lines = {
      "<b onclick=\"x()\">&amp;</b>",
      "quote \" backslash \\ slash / tab \t",
      "</script><script>alert(1)</script>",
      "ümlaut · ✓ \u2028 separator",
      "${template} `tick` ');window.close();('",
  };
  FakeBackend backend;
  LogLineQueue queue(backend);
  queue.deliver(batch_of(lines));
  backend.run_one();
  ASSERT_EQ(backend.batches.size(), 1u);
  EXPECT_EQ(lines_of(backend.batches[0]), lines);
}

// What cannot cross as text becomes U+FFFD, and each line stays one line.
TEST(LogLineQueue, WhatCannotCrossAsTextBecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string well_formed =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus Lorville \xE2\x80\x94 Hurston";
  const struct {
    std::string line;
    std::string arrives;
  } cases[] = {
      {"bad \xff\xfe end", "bad " + fffd + fffd + " end"},
      {std::string("nul \0 inside", 12), "nul " + fffd + " inside"},
      {"two\nparts", "two" + fffd + "parts"},
      {"cut \xE2\x82 short", "cut " + fffd + " short"},
      {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
      {"overlong \xC0\xAF", "overlong " + fffd + fffd},
      {"ends mid \xF0\x9F\x98", "ends mid " + fffd},
      {well_formed, well_formed},
      {"more than eight ASCII bytes, then \xC3\xBC and \xff",
       "more than eight ASCII bytes, then \xC3\xBC and " + fffd},
      {"", ""},
  };
  for (const auto& c : cases) {
    FakeBackend backend;
    LogLineQueue queue(backend);
    queue.deliver(batch_of({"ok", c.line, "after"}));
    backend.run_one();
    ASSERT_EQ(backend.batches.size(), 1u);
    EXPECT_EQ(lines_of(backend.batches[0]), (std::vector<std::string>{"ok", c.arrives, "after"}))
        << c.line;
  }
}

TEST(LogLineQueue, LargeBacklogIsSplitIntoBoundedScriptsInFileOrder) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  std::vector<std::string> lines;
  for (int i = 0; i < 30'000; ++i) {
    lines.push_back(std::to_string(i) + std::string(100, 'x'));
  }
  // As the tailer hands them on: a chunk at a time.
  for (std::size_t i = 0; i < lines.size(); i += 1000) {
    queue.deliver(batch_of({lines.begin() + static_cast<std::ptrdiff_t>(i),
                            lines.begin() + static_cast<std::ptrdiff_t>(i + 1000)}));
  }
  while (backend.run_one()) {
  }
  ASSERT_GT(backend.batches.size(), 2u);
  std::vector<std::string> received;
  for (const std::string& batch_text : backend.batches) {
    EXPECT_LT(batch_text.size(), LogLineQueue::max_batch_bytes + 64 * 1024);
    auto batch = lines_of(batch_text);
    received.insert(received.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(received, lines);
}

// A log replayed at start must wait in the file, not pile up in memory, while
// the page is behind; one drain lets the watcher go on.
TEST(LogLineQueue, WatcherWaitsWhileTooMuchIsWaitingAndGoesOnAfterADrain) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  const std::vector<std::string> backlog(LogLineQueue::max_waiting_bytes / 1000 + 1,
                                         std::string(1000, 'x'));
  queue.deliver(batch_of(backlog));
  std::atomic<bool> delivered = false;
  std::thread watcher([&] {
    queue.deliver(batch_of({"next"}));
    delivered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(delivered);
  backend.run_one();
  watcher.join();
  EXPECT_TRUE(delivered);
  while (backend.run_one()) {
  }
  std::vector<std::string> received;
  for (const std::string& batch_text : backend.batches) {
    auto batch = lines_of(batch_text);
    received.insert(received.end(), batch.begin(), batch.end());
  }
  ASSERT_EQ(received.size(), backlog.size() + 1);
  EXPECT_EQ(received.back(), "next");
}

// Once the window has closed nothing drains: a watcher waiting for room must go
// on, or it could never be stopped.
TEST(LogLineQueue, ClosingReleasesAWaitingWatcherAndDropsWhatComesAfter) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  queue.deliver(batch_of(std::vector<std::string>(LogLineQueue::max_waiting_bytes / 1000 + 1,
                                                  std::string(1000, 'x'))));
  std::thread watcher([&] {
    queue.deliver(batch_of({"waiting"}));
    queue.deliver(batch_of({"after"}));
  });
  queue.close();
  watcher.join();
  while (backend.run_one()) {
  }
  for (const std::string& batch : backend.batches) {
    EXPECT_EQ(batch.find("after"), std::string::npos);
  }
}

// A page that does not take its batches (a dialog open over it, its script
// stopped) gets no more than a couple; the rest waits in the queue and then in
// the file, and goes on in order once the page takes them.
TEST(LogLineQueue, APageThatIsHeldGetsOnlyAFewBatchesAndTheRestWaits) {
  FakeBackend backend;
  backend.page_held = true;
  LogLineQueue queue(backend);
  const std::string line(1000, 'x');
  // About twelve batches' worth, three times what may wait in the queue.
  constexpr std::size_t backlog_lines = 12'000;
  std::atomic<std::size_t> delivered = 0;
  std::thread watcher([&] {
    for (std::size_t i = 0; i < backlog_lines; i += 100) {
      std::vector<std::string> lines;
      for (std::size_t j = i; j < i + 100; ++j) lines.push_back(std::to_string(j) + line);
      queue.deliver(batch_of(std::move(lines)));
      delivered = i + 100;
    }
  });
  for (int round = 0; round < 50; ++round) {
    while (backend.run_one()) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(backend.batches.size(), static_cast<std::size_t>(LogLineQueue::max_batches_with_page));
  EXPECT_LT(delivered, backlog_lines);  // the watcher waits: the rest is still in the file

  std::vector<std::string> received;
  while (received.size() < backlog_lines) {
    while (backend.run_one()) {
    }
    for (const std::string& batch_text : backend.batches) {
      auto batch = lines_of(batch_text);
      received.insert(received.end(), batch.begin(), batch.end());
    }
    backend.batches.clear();
    if (!backend.held_batches.empty()) backend.page_takes_held_batch();
    std::this_thread::yield();
  }
  watcher.join();
  ASSERT_EQ(received.size(), backlog_lines);
  for (std::size_t i = 0; i < backlog_lines; ++i) {
    ASSERT_EQ(received[i], std::to_string(i) + line);
  }
}

// A new page needs the evening from the log's first byte: what waited for the
// old one, or was still with it, is dropped; the watcher is asked for a new
// reading, and a batch of the old reading it delivers late is dropped too.
TEST(LogLineQueue, APageThatReplacesAnotherGetsANewReadingAndNothingOfTheOld) {
  FakeBackend backend;
  backend.page_held = true;
  LogLineQueue queue(backend);
  EXPECT_EQ(queue.reading_wanted(), 0u);
  for (const char* line : {"a", "b", "c"}) {
    queue.deliver(batch_of({line}));
    backend.run_one();
  }
  // Two batches with the page, which never confirms them; "c" waits.
  EXPECT_EQ(backend.batches.size(), 2u);
  backend.page_replaced();
  EXPECT_EQ(queue.reading_wanted(), 1u);
  queue.deliver(batch_of({"d"}));  // read before the watcher saw the request
  LogLineBatch again = batch_of({"a", "b", "c", "d"});
  again.reading = 1;
  queue.deliver(std::move(again));
  LogLineBatch more = batch_of({"e"});
  more.reading = 1;
  queue.deliver(std::move(more));
  while (backend.run_one()) {
  }
  // The old page's batches are not waited for: the new reading goes out.
  ASSERT_EQ(backend.batches.size(), 3u);
  EXPECT_EQ(lines_of(backend.batches[2]), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(LogLineQueue, WatcherThreadDeliveringDuringDrainsLosesAndRepeatsNothing) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  constexpr int count = 20'000;
  std::atomic<bool> finished = false;
  std::thread watcher([&] {
    for (int i = 0; i < count; i += 4) {
      queue.deliver(batch_of({std::to_string(i), std::to_string(i + 1), std::to_string(i + 2),
                              std::to_string(i + 3)}));
    }
    finished = true;
  });
  std::vector<std::string> received;
  auto drain = [&] {
    while (backend.run_one()) {
    }
    for (const std::string& batch_text : backend.batches) {
      auto batch = lines_of(batch_text);
      received.insert(received.end(), batch.begin(), batch.end());
    }
    backend.batches.clear();
  };
  while (!finished) {
    drain();
    std::this_thread::yield();
  }
  watcher.join();
  drain();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(received[i], std::to_string(i));
  }
}

}  // namespace
}  // namespace quorvane
