#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/log_line_queue.h"
#include "shell/message_channel.h"

namespace quorvane {
namespace {

// The web view's side: what was posted to the page.
struct RecordingPort : PagePort {
  std::vector<std::string> texts;
  std::vector<std::string> json;
  void post_text(const PageBatches::Text& text) override { texts.push_back(*text); }
  void post_json(const std::string& value) override { json.push_back(value); }
};

// The host's side: every call it got, answered when the test says.
struct Calls {
  struct Call {
    std::string page_uri;
    std::string text;
    Bridge::Answer answer;
  };
  std::vector<Call> received;
  MessageChannel::CallHandler handler() {
    return [this](std::string_view uri, std::string_view text, Bridge::Answer answer) {
      received.push_back({std::string(uri), std::string(text), std::move(answer)});
    };
  }
};

constexpr const char* page = "http://quorvane.localhost/index.html";

TEST(MessageChannel, AnswersEachCallUnderTheNumberThePageGaveIt) {
  RecordingPort port;
  Calls calls;
  MessageChannel channel(calls.handler(), port);
  channel.page_message(page, "call\n7\nget_config\n{}");
  channel.page_message(page, "call\n8\nsave_config\n{\"cfg\":{\"a\":\"x\\ny\"}}");
  ASSERT_EQ(calls.received.size(), 2u);
  EXPECT_EQ(calls.received[0].page_uri, page);
  EXPECT_EQ(calls.received[0].text, "get_config\n{}");
  EXPECT_EQ(calls.received[1].text, "save_config\n{\"cfg\":{\"a\":\"x\\ny\"}}");
  // Out of order: each answer names its own call.
  calls.received[1].answer(Reply::error("Token \"x\" \xff fehlt"));
  calls.received[0].answer(Reply::ok("{\"crew\":\"veldmark\"}"));
  EXPECT_EQ(port.json,
            (std::vector<std::string>{"{\"id\":8,\"err\":\"Token \\\"x\\\" \xEF\xBF\xBD fehlt\"}",
                                      "{\"id\":7,\"ok\":{\"crew\":\"veldmark\"}}"}));
}

TEST(MessageChannel, DropsWhatTheBridgeScriptNeverPosts) {
  RecordingPort port;
  Calls calls;
  MessageChannel channel(calls.handler(), port);
  for (const char* message :
       {"", "call", "call\n", "call\n7", "call\nx\nget_config\n{}", "call\n\nget_config\n{}",
        "call\n-1\nget_config\n{}", "hello\n7\nget_config\n{}", "taken\n99", "taken"}) {
    channel.page_message(page, message);
  }
  EXPECT_TRUE(calls.received.empty());
  EXPECT_TRUE(port.json.empty());
}

TEST(MessageChannel, AnAnswerForAPageThatIsGoneIsDropped) {
  RecordingPort port;
  Calls calls;
  MessageChannel channel(calls.handler(), port);
  channel.page_message(page, "call\n1\nupdater.check\n{}");
  channel.page_gone();
  // The new page numbers its calls from 1 again.
  channel.page_message(page, "call\n1\nget_config\n{}");
  calls.received[0].answer(Reply::ok("null"));
  calls.received[1].answer(Reply::ok("{}"));
  EXPECT_EQ(port.json, std::vector<std::string>{"{\"id\":1,\"ok\":{}}"});
}

TEST(MessageChannel, ABatchWaitsForAListeningPageAndLeavesOnlyWhenConfirmed) {
  RecordingPort port;
  Calls calls;
  MessageChannel channel(calls.handler(), port);
  std::vector<std::string> taken;
  // Nothing goes to a document before its bridge script listens.
  channel.emit_event("log-line", "first\nsecond", [&] { taken.push_back("a"); });
  EXPECT_TRUE(port.texts.empty());
  channel.page_message(page, "ready");
  channel.emit_event("log-line", "third", [&] { taken.push_back("b"); });
  EXPECT_EQ(port.texts,
            (std::vector<std::string>{"log-line\n1\nfirst\nsecond", "log-line\n2\nthird"}));
  channel.page_message(page, "taken\n2");
  channel.page_message(page, "taken\n2");  // once only
  channel.page_message(page, "taken\n3");  // never sent
  EXPECT_EQ(taken, std::vector<std::string>{"b"});

  // Replaced before it confirmed: the next document gets none of the old
  // log-line batches, also none emitted meanwhile, and their owner hands it the
  // evening anew; a batch of an event without an owner goes to it again.
  int replaced = 0;
  channel.on_page_replaced("log-line", [&] { ++replaced; });
  channel.emit_event("history-lines", "old", [&] { taken.push_back("h"); });
  channel.page_gone();
  channel.emit_event("log-line", "fourth", [&] { taken.push_back("c"); });
  channel.page_message(page, "ready");
  EXPECT_EQ(replaced, 1);
  channel.emit_event("log-line", "fifth", [&] { taken.push_back("d"); });
  EXPECT_EQ(port.texts, (std::vector<std::string>{"log-line\n1\nfirst\nsecond",
                                                  "log-line\n2\nthird", "history-lines\n3\nold",
                                                  "history-lines\n3\nold", "log-line\n5\nfifth"}));
  for (const char* confirmed : {"taken\n1", "taken\n4", "taken\n3", "taken\n5"}) {
    channel.page_message(page, confirmed);
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"b", "h", "d"}));
}

// The log-line queue over the channel: the page holds at most two batches, the
// rest waits until it confirms one.
struct ChannelBackend : WebViewBackend {
  std::deque<std::function<void()>> tasks;
  std::mutex mutex;
  MessageChannel* channel = nullptr;
  void dispatch(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  void emit_event(std::string_view event, std::string lines, std::function<void()> taken) override {
    channel->emit_event(event, std::move(lines), std::move(taken));
  }
  void on_page_replaced(std::string event, std::function<void()> replaced) override {
    channel->on_page_replaced(std::move(event), std::move(replaced));
  }
  bool run_one() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) return false;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
    return true;
  }
};

TEST(MessageChannel, TheLogLineQueueKeepsAtMostTwoBatchesWithThePage) {
  RecordingPort port;
  Calls calls;
  MessageChannel channel(calls.handler(), port);
  ChannelBackend backend;
  backend.channel = &channel;
  LogLineQueue queue(backend);
  channel.page_message(page, "ready");
  // Five batches' worth of lines, delivered from a watcher thread (which may
  // wait there for drains).
  const std::string line(64 * 1024, 'x');
  const std::size_t lines_per_batch = LogLineQueue::max_batch_bytes / line.size();
  const std::size_t total_lines = 5 * lines_per_batch;
  std::thread watcher([&] {
    for (std::size_t i = 0; i < total_lines; ++i) {
      LogLineBatch batch;
      batch.lines = {line};
      queue.deliver(std::move(batch));
    }
  });
  std::size_t lines_seen = 0;
  std::size_t confirmed = 0;
  while (lines_seen < total_lines) {
    // Run the UI thread until it has nothing more to do for now.
    while (backend.run_one()) {
    }
    ASSERT_LE(port.texts.size() - confirmed, 2u);
    if (port.texts.size() > confirmed) {
      const std::string& batch = port.texts[confirmed];
      // The event's name, the batch's number and where the log stands each take
      // a line before the log's own lines.
      lines_seen += static_cast<std::size_t>(std::count(batch.begin(), batch.end(), '\n')) - 2;
      ++confirmed;
      channel.page_message(page, "taken\n" + std::to_string(confirmed));
    } else {
      std::this_thread::yield();
    }
  }
  watcher.join();
  EXPECT_EQ(lines_seen, total_lines);
}

// A web view as both web engines behave: what is posted from the start of a navigation
// until the new document's bridge script runs is dropped without a word; a
// document runs the rest in order, one message at a time.
struct NavigatingPort : PagePort {
  bool navigating = true;  // no document yet
  std::deque<std::string> with_document;
  void post_text(const PageBatches::Text& text) override {
    if (!navigating) with_document.push_back(*text);
  }
  void post_json(const std::string&) override {}
};

// Whatever reloads come between, each document runs the log's lines from the
// first in order, none twice, and the last one gets all of them: a new page
// gets the log again from its first byte, and nothing of the old page's.
TEST(MessageChannel,
     EachDocumentGetsTheLogFromItsFirstLineOnceAndInOrderWhateverReloadsComeBetween) {
  NavigatingPort port;
  Calls calls;
  MessageChannel channel(calls.handler(), port);
  ChannelBackend backend;
  backend.channel = &channel;
  LogLineQueue queue(backend);
  // Six megabytes of numbered lines: more than the watcher may have waiting,
  // so it waits for the page too.
  const std::size_t total_lines = 6 * 1024;
  auto line_text = [](std::size_t i) {
    std::string text = "line " + std::to_string(i) + " ";
    text.resize(1024, 'x');
    return text;
  };
  // The watcher as tail_game_log runs it: a new reading from the first line
  // whenever the queue wants one.
  std::atomic<bool> stop = false;
  std::thread watcher([&] {
    std::uint64_t reading = queue.reading_wanted();
    std::size_t next = 0;
    while (!stop) {
      if (queue.reading_wanted() != reading) {
        reading = queue.reading_wanted();
        next = 0;
      }
      if (next == total_lines) {
        std::this_thread::yield();
        continue;
      }
      LogLineBatch batch;
      batch.lines = {line_text(next++)};
      batch.reading = reading;
      queue.deliver(std::move(batch));
    }
  });
  std::vector<std::string> feed;
  // The page's bridge script: runs the oldest message and confirms it.
  auto page_runs_one = [&] {
    if (port.with_document.empty()) return;
    const std::string text = std::move(port.with_document.front());
    port.with_document.pop_front();
    std::string_view rest = text;
    rest.remove_prefix(rest.find('\n') + 1);
    const std::string number(rest.substr(0, rest.find('\n')));
    rest.remove_prefix(rest.find('\n') + 1);
    rest.remove_prefix(std::min(rest.size(), rest.find('\n')));  // where the log stands
    while (!rest.empty()) {
      rest.remove_prefix(1);
      const std::size_t end = std::min(rest.size(), rest.find('\n'));
      feed.emplace_back(rest.substr(0, end));
      ASSERT_EQ(feed.back(), line_text(feed.size() - 1));
      rest.remove_prefix(end);
    }
    channel.page_message(page, "taken\n" + number);
  };
  auto reload_starts = [&] {
    port.navigating = true;
    port.with_document.clear();  // the old document's unrun messages go with it
    channel.page_gone();
  };
  auto document_listens = [&] {
    if (!port.navigating) return;
    port.navigating = false;
    feed.clear();
    channel.page_message(page, "ready");
  };
  // L: a new document listens, P: the page runs a message, R: a reload starts.
  // Reloads with two batches unrun, with one, with none, and one during another.
  const std::string_view steps = "LRLPRLPPRRLPLPPPRPL";
  for (std::size_t round = 0; feed.size() < total_lines && round < 1000000; ++round) {
    while (backend.run_one()) {
    }
    const char step = round < steps.size() ? steps[round] : (port.navigating ? 'L' : 'P');
    if (step == 'L') document_listens();
    if (step == 'P') page_runs_one();
    if (step == 'R') reload_starts();
    if (HasFatalFailure()) break;
    if (feed.size() < total_lines && port.with_document.empty() && !port.navigating) {
      std::this_thread::yield();
    }
  }
  stop = true;
  queue.close();
  watcher.join();
  EXPECT_EQ(feed.size(), total_lines);
}

}  // namespace
}  // namespace quorvane
