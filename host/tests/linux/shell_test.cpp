/*
 * Checks the parts of the window shell that need no window: the served page files, the URIs that
 * may call the host, the trimmed context menu, and the queue that carries log lines to the page.
 * The queue tests put a FakeBackend under LogLineQueue. A delivery dispatches a task, the test
 * runs it with run_one, the task emits a batch, and a callback later tells the queue that the page
 * took it. Where a watcher thread is involved, it only delivers, while the test's own thread runs
 * the tasks and reads the batches.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_info.h"
#include "shell/gtk/navigation_policy.h"
#include "shell/log_line_queue.h"
#include "shell/page_assets.h"
#include "shell/permissions.h"

namespace quorvane {
namespace {

TEST(PageAssets, ServesThePageFilesWithTheirContentTypes) {
  struct Case {
    const char* request_path;
    const char* content_type;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/core/parser.js", "text/javascript; charset=utf-8"},
      {"/core/rules.json", "application/json"},
      {"/page.css", "text/css; charset=utf-8"},
      {"/page/controller.js", "text/javascript; charset=utf-8"},
  };
  for (const Case& c : cases) {
    auto asset = find_page_asset(c.request_path);
    ASSERT_TRUE(asset) << c.request_path;
    EXPECT_EQ(asset->content_type, c.content_type) << c.request_path;
    EXPECT_FALSE(asset->bytes.empty()) << c.request_path;
  }
}

// The file list of the build is kept by hand: whatever the page loads must be in it.
TEST(PageAssets, EveryFileThePageLoadsIsEmbedded) {
  const std::string page(find_page_asset("/index.html")->bytes);
  // Group 1 is the value between double quotes. It is looked up from the root, so src="page.js"
  // asks for /page.js. The iterator refers to both page and this regex, so both must outlive the
  // loop.
  const std::regex reference(R"#((?:src|href)="([^"]+)")#");
  int references = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference);
       it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(find_page_asset("/" + (*it)[1].str())) << (*it)[1].str();
    ++references;
  }
  // If the expression matched nothing, the loop would check nothing and still pass.
  EXPECT_GE(references, 3);
}

TEST(PageAssets, AnythingElseIsNotFound) {
  // Paths must match exactly: a folder is not an asset, dots and double slashes are not resolved,
  // and case counts.
  for (const char* path :
       {"/missing.html", "/../CMakeLists.txt", "/core", "/core/", "//index.html", "/INDEX.HTML"}) {
    EXPECT_FALSE(find_page_asset(path)) << path;
  }
}

TEST(PageAssets, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* name;
    const char* content_type;
  };
  // The last extension decides, so archive.json.gz counts as gz and falls back to the general
  // type. A name that is only a dot and letters, like .js, has no extension.
  const Case cases[] = {
      {"a.css", "text/css; charset=utf-8"},
      {"icon.svg", "image/svg+xml"},
      {"icon.png", "image/png"},
      {"app.ico", "image/x-icon"},
      {"x.mjs", "text/javascript; charset=utf-8"},
      {"font.woff2", "font/woff2"},
      {"data.bin", "application/octet-stream"},
      {".js", "application/octet-stream"},
      {"archive.json.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.name), c.content_type) << c.name;
  }
}

// The build writes the crew's deployment settings into the served page.
TEST(PageAssets, PageCarriesTheDeploymentSettings) {
  std::string page(find_page_asset("/page/deploy.js")->bytes);
  // nlohmann::json sorts object keys and dump() writes no spaces, so the build must write these
  // three keys in alphabetical order and in the same compact form.
  nlohmann::json expected = {{"crewServer", app_info::crew_server},
                             {"homepage", app_info::homepage},
                             {"tokenPrefix", app_info::token_prefix}};
  std::string line = "/*deploy*/" + expected.dump() + "/*end-deploy*/";
  EXPECT_NE(page.find(line), std::string::npos) << line;
}

TEST(Permissions, OnlyTheProgramsOwnPageInTheMainWindowMayCallTheHost) {
  struct Case {
    const char* label;
    const char* uri;
    bool permitted;
  };
  // The host must match as a whole: localhostx, a longer domain and an added port all fail, while
  // a missing path, a query or a fragment does no harm.
  const Case cases[] = {
      {"main", "quorvane://localhost/index.html", true},
      {"main", "quorvane://localhost/", true},
      {"main", "quorvane://localhost", true},
      {"main", "quorvane://localhost/index.html?x=1#top", true},
      {"other", "quorvane://localhost/index.html", false},
      {"main", "quorvane://localhost.evil.example/index.html", false},
      {"main", "quorvane://localhost:8080/index.html", false},
      {"main", "quorvane://localhostx/", false},
      {"main", "quorvane://evil/index.html", false},
      {"main", "https://veldmark.example/", false},
      {"main", "about:blank", false},
      {"main", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge_call_permitted(c.label, c.uri), c.permitted) << c.label << " " << c.uri;
    // navigation_permitted knows no window label. The row for the other window holds a permitted
    // URI but expects false, so it would fail here.
    if (std::string(c.label) == "main") {
      EXPECT_EQ(navigation_permitted(c.uri), c.permitted) << c.uri;
    }
  }
}

// What WebKit offers on a right click, and what of it the program shows.
TEST(ContextMenu, KeepsWhatCopiesOrEditsTextAndDropsWhatReloadsOrLeavesThePage) {
  // WebKit reports this action for separators, which lets one list describe items and separators
  // alike.
  constexpr WebKitContextMenuAction separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  // Separators are kept only between items that stay: the one after Copy goes with the Reload
  // behind it, and the two in a row in the token field shrink to one.
  const struct {
    const char* where;
    std::vector<WebKitContextMenuAction> offered;
    std::vector<WebKitContextMenuAction> shown;  // empty: no menu at all
  } cases[] = {
      {"the feed",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"a crew link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"selected text",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"the token field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, separator,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : c.offered) {
      // The menu takes ownership of each new item, so releasing the menu at the end is enough.
      webkit_context_menu_append(
          menu, action == separator ? webkit_context_menu_item_new_separator()
                                    : webkit_context_menu_item_new_from_stock_action(action));
    }
    // Changes the menu in place. A true result from a context-menu handler tells WebKit to show no
    // menu, so it must be true exactly when nothing is left.
    const gboolean hidden = trim_context_menu(nullptr, menu, nullptr, nullptr);
    std::vector<WebKitContextMenuAction> shown;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
      shown.push_back(
          webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    }
    EXPECT_EQ(shown, c.shown) << c.where;
    EXPECT_EQ(hidden, c.shown.empty()) << c.where;
    g_object_unref(menu);
  }
}

// Runs dispatched tasks only when the test says so, like a busy UI thread. The
// page takes each batch in a later task, or, while it is held, when the test says.
class FakeBackend final : public WebViewBackend {
 public:
  void dispatch(std::function<void()> task) override {
    // The watcher thread dispatches from deliver while the test's thread runs tasks, so the task
    // list needs the lock.
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  void emit_event(std::string_view event, std::string payload_lines,
                  std::function<void()> taken) override {
    EXPECT_EQ(event, "log-line");
    // batches and held_batches have no lock, so this must run on the thread that runs the tasks
    // and reads them.
    batches.push_back(std::move(payload_lines));
    if (page_held) {
      held_batches.push_back(std::move(taken));
    } else {
      // Queued instead of called at once, so taking a batch costs one more run_one after the one
      // that emitted it.
      dispatch(std::move(taken));
    }
  }
  // Acknowledges the oldest held batch. There must be one, since front() on an empty vector is
  // undefined.
  void page_takes_held_batch() {
    std::function<void()> taken = std::move(held_batches.front());
    held_batches.erase(held_batches.begin());
    taken();
  }

  // Returns false when nothing was waiting, so tests loop on it until the queue is quiet.
  bool run_one() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) return false;
      task = std::move(tasks.front());
      tasks.erase(tasks.begin());
    }
    // Runs with the lock released: a task may dispatch another one, and locking this mutex twice
    // on one thread would deadlock.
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
};

// The defaults serve tests that look only at the lines and not at the header.
LogLineBatch batch_of(std::vector<std::string> lines, std::size_t already_reported = 0,
                      LogPosition end = {"0123456789abcdef", 1}) {
  return {std::move(lines), already_reported, std::move(end)};
}

// The page's side of a batch: the bridge splits it at line feeds, the first part
// saying what the batch is.
std::vector<std::string> lines_of(const std::string& payload_lines) {
  std::vector<std::string> lines;
  // Skips the header line. For a header followed by "a", a line feed and "b", the loop takes "a"
  // and the push after it takes "b". Empty lines are kept as empty strings.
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
  // An empty batch must not show up as a blank line.
  queue.deliver(batch_of({}));
  queue.deliver(batch_of({"d", "e"}));
  // The first delivery asked for a drain and the later ones joined it.
  EXPECT_EQ(backend.pending(), 1u);
  while (backend.run_one()) {
  }
  ASSERT_EQ(backend.batches.size(), 1u);
  EXPECT_EQ(lines_of(backend.batches[0]), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  // With the first drain done, a new delivery has to ask for another.
  queue.deliver(batch_of({"f"}));
  while (backend.run_one()) {
  }
  ASSERT_EQ(backend.batches.size(), 2u);
  EXPECT_EQ(lines_of(backend.batches[1]), std::vector<std::string>{"f"});
}

// The page learns which lines were reported by an earlier run (they lead the
// log) and where the log stands behind the last line of what it got.
TEST(LogLineQueue, BatchTextSaysWhatWasReportedAndWhereTheLogStands) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  queue.deliver(batch_of({"a", "b"}, 2, {"f1", 10}));
  queue.deliver(batch_of({"c", "d", "e"}, 1, {"f1", 30}));
  queue.deliver(batch_of({"f"}, 0, {"f1", 40}));
  while (backend.run_one()) {
  }
  queue.deliver(batch_of({"g"}, 0, {"f2", 8}));
  while (backend.run_one()) {
  }
  ASSERT_EQ(backend.batches.size(), 2u);
  const auto header = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  // The counts add up, 2 + 1 + 0 = 3, while the log and offset come from the last delivery joined
  // in. The next batch starts again from 0.
  EXPECT_EQ(header(backend.batches[0]), R"({"replay":3,"log":"f1","offset":40})");
  EXPECT_EQ(lines_of(backend.batches[0]), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(header(backend.batches[1]), R"({"replay":0,"log":"f2","offset":8})");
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
  // One task is enough to emit the batch; the page's acknowledgement stays queued.
  backend.run_one();
  ASSERT_EQ(backend.batches.size(), 1u);
  EXPECT_EQ(lines_of(backend.batches[0]), lines);
}

// What cannot cross as text becomes U+FFFD, and each line stays one line.
TEST(LogLineQueue, WhatCannotCrossAsTextBecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The literal is split after \x9F because the "e" that follows would be read as another hex
  // digit.
  const std::string well_formed =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus Lorville \xE2\x80\x94 Hurston";
  // A cut-off but valid beginning becomes one U+FFFD, as with E2 82 or F0 9F 98. Bytes that can
  // begin no valid character become one each: ED A0 80 gives three and C0 AF two. NUL and line
  // feed are replaced although they are valid UTF-8. The string with the NUL needs its length of
  // 12, or it would end at the NUL.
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
    // The neighbours show that a damaged line neither swallows nor splits the lines around it.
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
  // About 3.1 MB in all, delivered before the first drain on the very thread that drains. It must
  // stay within what the queue lets wait, or deliver would block with nobody left to make room.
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
    // Allows a batch to pass the limit by less than 64 KiB.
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
  // The division rounds down and the extra line lifts the total above the limit: a limit of 2,500
  // would give 3 lines, or 3,000 bytes. This first delivery still goes through, since nothing is
  // waiting yet; the next one has to wait.
  const std::vector<std::string> backlog(LogLineQueue::max_waiting_bytes / 1000 + 1,
                                         std::string(1000, 'x'));
  queue.deliver(batch_of(backlog));
  std::atomic<bool> delivered = false;
  std::thread watcher([&] {
    queue.deliver(batch_of({"next"}));
    delivered = true;
  });
  // Gives the watcher time to reach deliver. If it starts late the check below still holds, so a
  // slow machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(delivered);
  backend.run_one();
  // Hangs if the single drain did not let the watcher go on.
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
  // May come before or after the watcher begins to wait, and both must end. No task runs before
  // this, so "after" is delivered to a closed queue either way.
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
  // Set before the first delivery, so that no batch is acknowledged on its own.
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
      // Counts the lines whose delivery has returned, so it stands still while the watcher waits.
      delivered = i + 100;
    }
  });
  // Runs whatever the queue dispatches for at least 100 ms, long enough for a batch too many to
  // show up.
  for (int round = 0; round < 50; ++round) {
    while (backend.run_one()) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(backend.batches.size(), static_cast<std::size_t>(LogLineQueue::max_batches_with_page));
  EXPECT_LT(delivered, backlog_lines);  // the watcher waits: the rest is still in the file

  std::vector<std::string> received;
  // Each round runs the waiting tasks, collects what was emitted and lets the page take one batch,
  // which makes room for the next.
  while (received.size() < backlog_lines) {
    while (backend.run_one()) {
    }
    for (const std::string& batch_text : backend.batches) {
      auto batch = lines_of(batch_text);
      received.insert(received.end(), batch.begin(), batch.end());
    }
    // Cleared after collecting, or the next round would count the same lines again.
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

TEST(LogLineQueue, WatcherThreadDeliveringDuringDrainsLosesAndRepeatsNothing) {
  FakeBackend backend;
  LogLineQueue queue(backend);
  // Must be a multiple of 4, since the watcher delivers four numbers at a time.
  constexpr int count = 20'000;
  std::atomic<bool> finished = false;
  std::thread watcher([&] {
    for (int i = 0; i < count; i += 4) {
      queue.deliver(batch_of(
          {std::to_string(i), std::to_string(i + 1), std::to_string(i + 2), std::to_string(i + 3)}));
    }
    finished = true;
  });
  std::vector<std::string> received;
  // run_one emits on this thread, so batches can be read and cleared here while the watcher goes
  // on delivering.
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
  // Lines delivered between the last drain in the loop and the end of the watcher are still
  // waiting, so one more drain after the join collects them.
  drain();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Comparing by position catches lost, repeated and reordered lines alike.
    ASSERT_EQ(received[i], std::to_string(i));
  }
}

}  // namespace
}  // namespace quorvane
