// quorvane-headless.exe as a child process: requests on its standard input, answers
// and log-line events on its standard output, the real settings folder, Credential
// Manager and watcher underneath.
#include <windows.h>

#include <wincred.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "windows_test_support.h"

namespace quorvane {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the program behind two pipes and hides the timing from the tests. send() writes one request
// a line, a reader thread queues each finished line of output, and next() takes them off in order
// of arrival. finish() ends the program politely, the destructor by force.
class HeadlessProcess {
 public:
  HeadlessProcess() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_input = nullptr;
    HANDLE child_output = nullptr;
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    // Each pipe is made with both ends inheritable, since the child can use its handles only if it
    // inherits them. The ends this process keeps lose the flag again below.
    if (!CreatePipe(&child_input, &input, &inheritable, 0) ||
        !CreatePipe(&output, &child_output, &inheritable, 0)) {
      throw std::runtime_error("cannot create pipes");
    }
    input_ = UniqueHandle(input);
    output_ = UniqueHandle(output);
    // Owns the child's ends until the constructor is left, by return or by exception. They must
    // stay open up to CreateProcessW, but not longer: while this process held a writing end of the
    // output pipe, the reader would never see that pipe break when the child ends.
    UniqueHandle child_ends[] = {UniqueHandle(child_input), UniqueHandle(child_output)};
    // Without this the child would inherit the writing end of its own standard input, and closing
    // input_ in finish() would not give it an end of file.
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);

    const std::wstring program = testing::wide(testing::build_file(QUORVANE_HEADLESS_PATH));
    // A mutable string, because CreateProcessW may write into the command line it is given. The
    // quotes keep a path with spaces together as one argument.
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
      throw std::runtime_error(last_error_text("cannot start quorvane-headless"));
    }
    process_ = UniqueHandle(started.hProcess);
    CloseHandle(started.hThread);
    // Started last, so a constructor that throws leaves no running thread behind, whose
    // destruction would end the whole test program.
    reader_ = std::thread([this] { read_lines(); });
  }

  ~HeadlessProcess() {
    // Ending the process first closes its side of the output pipe. That makes the reader's blocked
    // ReadFile fail, so the join below returns. The join has to come before the members go, as the
    // thread uses the mutex, the queue and the pipe.
    TerminateProcess(process_.get(), 1);
    input_ = UniqueHandle();
    reader_.join();
  }

  void send(const json& request) {
    const std::string line = request.dump() + "\n";
    DWORD written = 0;
    WriteFile(input_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

  // The next line of output as JSON; null when none comes in time.
  json next(std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    // The predicate also covers lines queued before the call and wakeups without a line. On a
    // timeout the nullptr becomes a JSON null, which fails a comparison with an expected message
    // instead of hanging the test.
    if (!arrived_.wait_for(lock, timeout, [this] { return !lines_.empty(); })) return nullptr;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return json::parse(line);
  }

  // Closes standard input and answers the exit code; -1 when it does not end.
  int finish() {
    // The end of file on standard input is the request to stop. The process handle stays open, so
    // the exit code can still be read after the end.
    input_ = UniqueHandle();
    if (WaitForSingleObject(process_.get(), 30'000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
  }

 private:
  void read_lines() {
    // Carries an unfinished line from one read to the next: a read may stop in the middle of a
    // line, or of a UTF-8 character, and may also bring several lines at once. Text after the last
    // line feed is never queued.
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      pending.append(buffer, got);
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        // Lines end in a bare line feed: the program's output is in binary mode.
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        arrived_.notify_all();
      }
    }
  }

  UniqueHandle process_;
  UniqueHandle input_;
  UniqueHandle output_;
  std::thread reader_;
  // Guards lines_, which the reader thread fills and the test's thread empties.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
};

class HeadlessTest : public ::testing::Test {
 protected:
  // The result is ignored, as the call fails when there is no such credential, which is the state
  // wanted here. TearDown repeats it so that the token a test saves does not stay in the user's
  // real store.
  void SetUp() override { CredDeleteW(L"com.ostrel.quorvane/token", CRED_TYPE_GENERIC, 0); }
  void TearDown() override { SetUp(); }

  testing::TempFolder folder{"quorvane headless \xc3\xa4"};
  // Built from folder, so it must be declared after it.
  std::string log = folder.file("Game.log");
};

TEST_F(HeadlessTest, AnswersConfigCommandsAndStreamsTheLogItFollows) {
  // The blank line is expected to be left out, and "half" has no line end yet, so it must be held
  // back until the log writer adds the rest.
  testing::write_file(log, "<Join PU> first\r\n\r\nsecond line \xc3\xa4\nhalf");
  const json cfg = {{"crew", "veldmark"},      {"crewName", "Veldmark"},
                    {"token", "vdk_headless"}, {"base", "https://crew.veldmark.example"},
                    {"logPath", log},          {"brand", {{"logo", "vdk.png"}}}};
  HeadlessProcess headless;

  headless.send({{"id", 1}, {"cmd", "save_config"}, {"args", {{"cfg", cfg}}}});
  EXPECT_EQ(headless.next(), (json{{"id", 1}, {"ok", nullptr}}));
  headless.send({{"id", 2}, {"cmd", "get_config"}, {"args", json::object()}});
  EXPECT_EQ(headless.next(), (json{{"id", 2}, {"ok", cfg}}));

  headless.send({{"id", 3}, {"cmd", "start_watcher"}, {"args", json::object()}});
  const auto log_line = [](const std::string& text) {
    return json{{"event", "log-line"}, {"payload", text}};
  };
  // The watcher may send its first lines before the answer is written.
  std::vector<json> messages = {headless.next(), headless.next(), headless.next()};
  const json answer = {{"id", 3}, {"ok", true}};
  // The answer may stand at any of the three places. Once it is counted and taken out, the two log
  // lines must remain in the order of the file.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), answer), 1);
  std::erase(messages, answer);
  EXPECT_EQ(messages,
            (std::vector<json>{log_line("<Join PU> first"), log_line("second line \xc3\xa4")}));

  // The game goes on writing while the watcher follows.
  ASSERT_EQ(testing::run_program(testing::build_file(LOG_WRITER_PATH),
                                 "append \"" + log + "\" \" completed\""),
            0);
  EXPECT_EQ(headless.next(), log_line("half completed"));

  headless.send({{"id", 4}, {"cmd", "no_such_command"}, {"args", json::object()}});
  EXPECT_EQ(headless.next(), (json{{"id", 4}, {"err", "unknown command no_such_command"}}));
  EXPECT_EQ(headless.finish(), 0);
}

// A log that does not exist is an ordinary answer of false, not an "err", and the program still
// ends with 0.
TEST_F(HeadlessTest, StartWatcherWithoutALogAnswersFalse) {
  HeadlessProcess headless;
  headless.send({{"id", 1},
                 {"cmd", "save_config"},
                 {"args", {{"cfg", {{"logPath", folder.file("missing.log")}}}}}});
  EXPECT_EQ(headless.next(), (json{{"id", 1}, {"ok", nullptr}}));
  headless.send({{"id", 2}, {"cmd", "start_watcher"}, {"args", json::object()}});
  EXPECT_EQ(headless.next(), (json{{"id", 2}, {"ok", false}}));
  EXPECT_EQ(headless.finish(), 0);
}

// Old logs read in under Windows paths (a folder name beyond ASCII), lines
// ending CR LF, the history in the real settings folder.
TEST_F(HeadlessTest, ImportsTheBackupsBesideTheLogOnceIntoTheHistory) {
  const std::string live = folder.file("LIVE");
  const std::string backups = live + "\\logbackups";
  // The parent comes first, as CreateDirectoryW makes just the last folder of a path.
  CreateDirectoryW(testing::wide(live).c_str(), nullptr);
  CreateDirectoryW(testing::wide(backups).c_str(), nullptr);
  testing::write_file(live + "\\Game.log", "<2027-01-04T20:00:00.000Z> Log started\r\n");
  testing::write_file(backups + "\\Game Build 1.log",
                      "<2026-12-30T19:00:00.000Z> Log started\r\n<Jump> Stanton \xc3\xa4\r\n");
  testing::write_file(backups + "\\Game Build 2.log", "<2026-12-31T19:00:00.000Z> Log started\r\n");
  HeadlessProcess headless;
  headless.send(
      {{"id", 1}, {"cmd", "save_config"}, {"args", {{"cfg", {{"logPath", live + "\\Game.log"}}}}}});
  EXPECT_EQ(headless.next(), (json{{"id", 1}, {"ok", nullptr}}));
  // The history outlives a test run, and logs already known from an earlier one would be skipped
  // by the first import.
  headless.send({{"id", 2}, {"cmd", "history_clear"}, {"args", json::object()}});
  EXPECT_EQ(headless.next(), (json{{"id", 2}, {"ok", nullptr}}));

  const auto import = [&](int id) {
    headless.send({{"id", id}, {"cmd", "history_import"}, {"args", json::object()}});
    std::vector<json> batches;
    bool answered = false;
    bool summed_up = false;
    // The answer and the import's output may come in either order.
    while (!answered || !summed_up) {
      const json message = headless.next();
      // A timeout ends the loop with the batches so far, so the size checks fail. It must be
      // tested before value(), which throws on a null.
      if (message.is_null()) break;
      // Events carry no id and count as 0 here, so the ids passed in must not be 0.
      answered = answered || message.value("id", 0) == id;
      if (message.value("event", "") == "history-lines") batches.push_back(message["payload"]);
      if (message.value("event", "") == "history-import" &&
          message["payload"]["state"] != "progress") {
        batches.push_back(message["payload"]);
        summed_up = true;
      }
    }
    return batches;
  };
  const std::vector<json> first = import(3);
  ASSERT_EQ(first.size(), 5u);  // each log's lines and its last batch, then the summary
  EXPECT_EQ(first[0]["path"], backups + "\\Game Build 1.log");
  EXPECT_EQ(first[0]["channel"], "LIVE");
  // The number is the byte offset just past the line, its CR LF included: 38 + 2 = 40 for the
  // first. The second has 17 bytes, as the ä takes two, so 40 + 17 + 2 = 59.
  EXPECT_EQ(first[0]["lines"], (json{{40, "<2026-12-30T19:00:00.000Z> Log started"},
                                     {59, "<Jump> Stanton \xc3\xa4"}}));
  EXPECT_TRUE(first[1]["last"].get<bool>());
  EXPECT_NE(first[2]["fp"], first[0]["fp"]);
  EXPECT_EQ(first[4]["state"], "done");
  // Two lines from the first backup and one from the second. The live Game.log is not among them,
  // or its line would make four.
  EXPECT_EQ(first[4]["lines"], 3);

  const std::string fp = first[0]["fp"];
  // The event is tied to its line by the log's fp and the offset 59 from the import, and both
  // appear again in its rid.
  headless.send({{"id", 4},
                 {"cmd", "history_keep"},
                 {"args",
                  {{"log", {{"fp", fp}, {"path", first[0]["path"]}, {"channel", "LIVE"}}},
                   {"events", {{{"rid", fp + ":59:jump"}, {"offset", 59}, {"type", "jump"}}}}}}});
  EXPECT_EQ(headless.next()["ok"]["kept"], 1);
  const std::vector<json> again = import(5);
  // Just the summary: both backups are skipped, also the second, for which no event was kept.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["skipped"].size(), 2u);
  headless.send({{"id", 6}, {"cmd", "history_sessions"}, {"args", json::object()}});
  const json sessions = headless.next();
  ASSERT_EQ(sessions["ok"].size(), 1u);
  EXPECT_EQ(sessions["ok"][0]["channel"], "LIVE");
  EXPECT_EQ(headless.finish(), 0);
}

}  // namespace
}  // namespace quorvane
