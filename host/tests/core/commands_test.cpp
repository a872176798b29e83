/*
 * Checks the commands a page can call: which arguments they take, the exact JSON or error text
 * they answer, and what they leave behind in files and services. The HostCommands fixture builds
 * the host's command table over fakes for the platform services and over stores kept in a scratch
 * folder. Its tests mostly run a command directly on the test's thread through call(), compare the
 * reply, and then look at the fakes and files for side effects. Separate tests check the rules for
 * names in a CommandTable. The tests with a CommandRunner add threads: workers run commands, while
 * UiThread gathers the tasks meant for the UI thread until the test runs them.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/command_runner.h"
#include "core/commands.h"
#include "core/game_log_search.h"
#include "core/settings_json.h"
#include "fake_environment.h"
#include "platform/platform.h"
#include "settings_fakes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeEnvironment;

// Disabling throws while autostart is off, so a test can provoke a PlatformError with a plain call
// and needs no switch for it.
struct FakeAutostart : Autostart {
  bool enabled = false;
  bool is_enabled() override { return enabled; }
  void enable() override { enabled = true; }
  void disable() override {
    if (!enabled) throw PlatformError("autostart is not enabled");
    enabled = false;
  }
};

// Both dialogs answer before they return, with the same preset answer; an empty answer stands for
// a cancelled dialog. The request is stored first, so a test can check what was asked for.
struct FakeDialog : FileDialog {
  std::optional<FileDialogRequest> request;
  std::optional<std::string> answer;
  void open_file(const FileDialogRequest& r, Done done) override {
    request = r;
    done(answer);
  }
  std::optional<FileSaveRequest> save_request;
  void save_file(const FileSaveRequest& r, Done done) override {
    save_request = r;
    done(answer);
  }
};

// A file: address throws before it is recorded, so opened holds just the addresses that were
// accepted.
struct FakeOpener : UrlOpener {
  std::vector<std::string> opened;
  void open_url(const std::string& url) override {
    if (url.starts_with("file:")) throw PlatformError("refused to open " + url);
    opened.push_back(url);
  }
};

// Notes the calls as text in their order instead of ending the process, which would end the test
// run with it.
struct FakeProcess : ProcessControl {
  std::vector<std::string> calls;
  void exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
  void relaunch() override { calls.push_back("relaunch"); }
};

struct FakeUpdater : UpdaterFacility {
  void check(ReplyCallback done) override {
    done(Reply::ok(R"({"available":true,"version":"0.3.0","body":""})"));
  }
  void download_and_install(ReplyCallback done) override { done(Reply::error("no network")); }
};

// Answers as the server at each address would: a certificate refused, no
// server, or an answer.
struct FakeHttp : HttpClient {
  // The word in the address picks the outcome: "untrusted" throws the certificate error, "down"
  // the general platform error, and other addresses get a 404. A 404 is still an answer from a
  // server, so it must not count as a certificate problem.
  void stream(const std::string& url, const HttpHeaders&, std::uint64_t,
              HttpResponseSink& sink) override {
    if (url.find("untrusted") != std::string::npos) throw UntrustedCertificate("self-signed");
    if (url.find("down") != std::string::npos) throw PlatformError("connection refused");
    sink.begin({404, {}});
  }
};

struct NoSink : LogLineSink {
  void deliver(LogLineBatch) override {}
};

struct NoImportSink : HistoryImportSink {
  // Calls taken at once, so a sender that waits for its lines to be taken is not held up.
  void deliver_lines(ImportedLines, std::function<void()> taken) override { taken(); }
  void deliver_progress(std::string) override {}
};

// Runs the tasks the runner hands to the UI thread when the test says so.
class UiThread {
 public:
  // The returned function keeps a pointer to this object, so the UiThread must outlive the runner
  // that posts through it. The tests ensure that by making the runner a later local variable.
  CommandRunner::Dispatch dispatch() {
    return [this](std::function<void()> task) {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_all();
    };
  }
  // Runs the tasks posted so far, waiting for the first if there is none yet.
  void run_posted() {
    std::vector<std::function<void()>> tasks;
    {
      std::unique_lock lock(mutex_);
      // Waits without a timeout, so call this only when a task is posted or sure to come;
      // otherwise the test hangs.
      posted_.wait(lock, [this] { return !tasks_.empty(); });
      tasks.swap(tasks_);
    }
    // The tasks run after the lock is released, because a task that posts another would deadlock
    // on the mutex. A task posted meanwhile stays in tasks_ for the next call.
    for (auto& task : tasks) task();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::function<void()>> tasks_;
};

// Members are built in the order they are declared and many hold references to earlier ones, for
// example the watcher to files, sink and outbox, and the command table to nearly all the services.
// Keep a new member above whatever uses it.
class HostCommands : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::unique_ptr<FileSystem> files = make_file_system();
  ScratchKnownFolders folders{scratch.path()};
  FakeCredentialStore credentials;
  NoSink sink;
  FakeAutostart autostart;
  FakeDialog dialog;
  FakeOpener opener;
  FakeProcess process;
  FakeUpdater updater;
  FakeHttp http;
  CertificateCheck certificate_check{http};
  ReportOutbox outbox{*files, (scratch.path() / "outbox.jsonl").string()};
  FakeEnvironment environment;
  // The watcher delivers to the discarding sink, not to followed, so a test that needs a followed
  // log delivers a batch to followed itself.
  Watcher watcher{*files, sink, outbox, game_log_search(GameRuntime::windows, *files, environment)};
  HistoryStore history{(scratch.path() / "history.sqlite3").string()};
  FollowedLogs followed{sink};
  NoImportSink import_sink;
  HistoryImport history_import{*files, history, import_sink,
                               [] { return std::vector<std::string>{}; }};
  // Counts the requests to end the page's process; the callback given to the table below raises it
  // instead of ending anything.
  int page_process_ends = 0;
  CommandTable commands =
      host_commands({*files, folders, credentials, watcher, outbox, history, followed,
                     history_import, [this] { ++page_process_ends; }, certificate_check},
                    {autostart, dialog, opener, process, updater});
  fs::path config_file = scratch.path() / "config" / "com.ostrel.quorvane" / "config.json";

  // Runs the command on the calling thread, without a runner and so without regard to the thread
  // the table names for it. The answer has to arrive before run returns: a missing or second
  // answer fails the test. A name that is not in the table gives an error reply rather than a
  // crash.
  Reply call(std::string_view name, std::string_view args = "{}") {
    std::optional<Reply> reply;
    const Command* command = commands.find(name);
    if (command == nullptr) return Reply::error("not in the table");
    command->run(args, [&](Reply r) {
      EXPECT_FALSE(reply) << "answered twice";
      reply = std::move(r);
    });
    EXPECT_TRUE(reply) << name << " did not answer";
    return reply.value_or(Reply::error("no answer"));
  }
};

// Compares the body as text, not as parsed JSON, so key order, spacing and the difference between
// null and an empty string count. The body is printed when the kind is wrong, which shows the
// error text of a command that should have worked.
void expect_ok(const Reply& reply, std::string_view body) {
  EXPECT_EQ(reply.kind, Reply::Kind::ok) << reply.body;
  EXPECT_EQ(reply.body, body);
}

void expect_error(const Reply& reply, std::string_view text) {
  EXPECT_EQ(reply.kind, Reply::Kind::error) << reply.body;
  EXPECT_EQ(reply.body, text);
}

// What a pilot without saved settings gets: text fields are empty strings, while logPath and brand
// are null.
constexpr std::string_view default_record =
    R"({"crew":"","crewName":"","token":"","base":"","logPath":null,"brand":null})";

// An empty argument string works like an empty object here, and reading the settings must not
// create the file.
TEST_F(HostCommands, GetConfig_NoFile_AnswersDefaultRecord) {
  expect_ok(call("get_config"), default_record);
  expect_ok(call("get_config", ""), default_record);
  EXPECT_FALSE(fs::exists(config_file));
}

// The unknown key "theme" is dropped and the missing "base" comes back as its default. The brand
// is sent as primary, logo and returned as logo, primary. An empty logPath stays an empty string
// and does not turn into null.
TEST_F(HostCommands, SaveConfig_ThenGetConfig_DropsExtraKeysAndOrdersBrandKeys) {
  expect_ok(call("save_config", R"({"cfg":{"theme":"dark","brand":{"primary":"#fff","logo":null},)"
                                R"("logPath":"","crew":"veldmark","token":"vdk_1"}})"),
            "null");
  expect_ok(call("get_config"),
            R"({"crew":"veldmark","crewName":"","token":"vdk_1","base":"","logPath":"",)"
            R"("brand":{"logo":null,"primary":"#fff"}})");
}

TEST_F(HostCommands, SaveConfig_EmptyRecord_StoresDefaults) {
  expect_ok(call("save_config", R"({"cfg":{}})"), "null");
  EXPECT_EQ(file_bytes(config_file), write_settings_file_text(Cfg{}));
}

// The name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters and digits.
struct RejectedSave {
  const char* name;
  const char* args;
  const char* error;
};

class SaveConfigRejects : public HostCommands,
                          public ::testing::WithParamInterface<RejectedSave> {};

TEST_P(SaveConfigRejects, AnswersErrorTextAndLeavesFileAlone) {
  // The old content is no valid settings text, so a rewrite from parsed or default settings would
  // show up as a change.
  put_file(config_file, "previous");
  expect_error(call("save_config", GetParam().args), GetParam().error);
  EXPECT_EQ(file_bytes(config_file), "previous");
  // Some of the rejected records carry a valid token next to the bad field. The credential store
  // must still be empty, so the whole record has to be checked before any part of it is stored.
  EXPECT_EQ(credentials.token, std::nullopt);
}

// Arguments of null count as a missing cfg, not as a type error. The repeated crew has to be
// noticed while the text is read, since an ordinary nlohmann::json object keeps a single value for
// a key and would hide the repetition.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveConfigRejects,
    ::testing::Values(
        RejectedSave{"NoCfg", R"({"config":{}})", "command save_config missing required key cfg"},
        RejectedSave{"NoArgs", "null", "command save_config missing required key cfg"},
        RejectedSave{"CrewNumber", R"({"cfg":{"crew":5,"token":"vdk_1"}})",
                     "invalid args `cfg` for command `save_config`: invalid type: integer `5`, "
                     "expected a string at key `crew`"},
        RejectedSave{"TokenNull", R"({"cfg":{"token":null}})",
                     "invalid args `cfg` for command `save_config`: invalid type: null, expected "
                     "a string at key `token`"},
        RejectedSave{"CrewTwice", R"({"cfg":{"crew":"a","token":"vdk_1","crew":"b"}})",
                     "invalid args `cfg` for command `save_config`: duplicate field `crew`"},
        RejectedSave{"CfgNotAnObject", R"({"cfg":"x"})",
                     "invalid args `cfg` for command `save_config`: invalid type: string \"x\", "
                     "expected a settings record"}),
    [](const ::testing::TestParamInfo<RejectedSave>& info) { return info.param.name; });

// A partly successful save: the reply is an error, yet the log path is in the file. The token must
// not appear there, so that a failing key store never leads to the secret being written in plain
// text.
TEST_F(HostCommands, SaveConfig_StoreUnreachable_AnswersErrorTextAfterSavingTheFile) {
  credentials.reachable = false;
  expect_error(call("save_config", R"({"cfg":{"token":"vdk_1","logPath":"/games/Game.log"}})"),
               "Der Token konnte nicht im Schluesselbund des Systems gespeichert werden: Kein "
               "Secret Service am Sitzungsbus. Die uebrigen Einstellungen sind gespeichert; der "
               "Token wird beim naechsten Start erneut abgefragt.");
  EXPECT_NE(file_bytes(config_file)->find("/games/Game.log"), std::string::npos);
  EXPECT_EQ(file_bytes(config_file)->find("vdk_1"), std::string::npos);
}

// A page that comes back learns that it did, and which crew rules kept an
// earlier page's parser busy; the page's process is ended once per document,
// so a page that gives the same one up again cannot end its process in a loop.
TEST_F(HostCommands, PageStarted_TellsALaterPageWhatTheEarlierOnesLeft) {
  expect_ok(call("page_started"), R"({"again":false,"stuckRules":[]})");
  // The answer tells whether this call had the page's process ended: true the first time, false
  // when the same document reports again.
  expect_ok(call("parser_stuck", R"({"rules":"ab12"})"), "true");
  expect_ok(call("parser_stuck", R"({"rules":"ab12"})"), "false");
  EXPECT_EQ(page_process_ends, 1);
  // This call starts a new document, so again turns true. The rules were reported twice but are
  // listed once.
  expect_ok(call("page_started"), R"({"again":true,"stuckRules":["ab12"]})");
  EXPECT_EQ(call("parser_stuck", R"({"rules":7})").kind, Reply::Kind::error);
  // The new document has not had its process ended yet, so an unchanged count shows that the
  // malformed call was refused before that step.
  EXPECT_EQ(page_process_ends, 1);
}

TEST_F(HostCommands, Outbox_KeepsReportsUntilRemovedAndAnswersMalformedArguments) {
  expect_ok(call("outbox_add", R"({"reports":[{"rid":"a","path":"/api/loot/veldmark","body":"{}"},)"
                               R"({"rid":"b","path":"/api/oplog/veldmark","body":"{\"x\":1}"}],)"
                               R"("reported":{"log":"0011","offset":42}})"),
            R"({"dropped":0,"pending":2})");
  // Asking for the oldest report does not take it out: pending is still 2 although one report is
  // returned.
  expect_ok(
      call("outbox_oldest", R"({"count":1})"),
      R"({"dropped":0,"pending":2,"reports":[{"body":"{}","path":"/api/loot/veldmark","rid":"a"}]})");
  // An id the outbox does not hold is passed over without an error, so 2 pending reports become 1.
  expect_ok(call("outbox_remove", R"({"rids":["a","unknown"]})"), R"({"pending":1})");
  EXPECT_EQ(outbox.reported_up_to("0011"), 42u);
  const Reply malformed = call("outbox_add", R"({"reports":[{"rid":1}]})");
  EXPECT_EQ(malformed.kind, Reply::Kind::error);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the parser's own wording open.
  EXPECT_EQ(malformed.body.rfind("invalid args for outbox_add: ", 0), 0u) << malformed.body;
  // The one report left from before is still there, so the malformed call neither added nor
  // removed anything.
  EXPECT_EQ(outbox.pending(), 1u);
}

// The command both stores and reads: a key that is given replaces its value, a key that is left
// out keeps the stored one, and the reply shows the state afterwards. Reading alone creates no
// file.
TEST_F(HostCommands, LastShown_KeepsEachValueInItsOwnFileAcrossCommands) {
  const fs::path kept = scratch.path() / "config" / "com.ostrel.quorvane" / "last-shown.json";
  expect_ok(call("last_shown"), R"({"broadcast":null,"notruf":null})");
  EXPECT_FALSE(fs::exists(kept));
  expect_ok(call("last_shown", R"({"notruf":1767000000000})"),
            R"({"broadcast":null,"notruf":1767000000000})");
  expect_ok(call("last_shown", R"({"broadcast":{"n":"b-7"}})"),
            R"({"broadcast":{"n":"b-7"},"notruf":1767000000000})");
  expect_ok(call("last_shown", "{}"), R"({"broadcast":{"n":"b-7"},"notruf":1767000000000})");
  EXPECT_FALSE(fs::exists(config_file)) << "the settings file is not touched";

  // Too long to be a crew server's "ts": refused, and what was kept stays.
  const Reply refused = call("last_shown", R"({"notruf":")" + std::string(2000, 'x') + R"("})");
  expect_error(refused, "last_shown: notruf is too long to keep");
  // An empty file, JSON that breaks off, an array and a bare null: each reads as nothing kept
  // instead of an error, so a damaged file cannot block the page.
  for (const char* damaged : {"", "{\"notruf\":", "[1,2]", "null"}) {
    put_file(kept, damaged);
    expect_ok(call("last_shown"), R"({"broadcast":null,"notruf":null})");
  }
  fs::remove(kept);
  // A folder in place of the file makes it unusable for both directions. Reading still falls back
  // to nulls, but storing has to report an error, since the value would otherwise be lost
  // unnoticed.
  fs::create_directory(kept);
  expect_ok(call("last_shown"), R"({"broadcast":null,"notruf":null})");
  EXPECT_EQ(call("last_shown", R"({"notruf":5})").kind, Reply::Kind::error) << "not a file";
}

TEST_F(HostCommands, ServerCertificate_TellsOnlyARefusedCertificate) {
  for (const auto& [url, answer] : std::vector<std::pair<std::string, std::string>>{
           {"https://untrusted.example/", R"("untrusted")"},
           {"https://down.example/", "null"},
           {"https://crew.example/", "null"}}) {
    // Uses a promise instead of call(), which expects the answer before run returns; this way the
    // answer may also come later or from another thread.
    std::promise<Reply> answered;
    commands.find("server_certificate")->run(R"({"url":")" + url + R"("})", [&](Reply reply) {
      answered.set_value(std::move(reply));
    });
    // An unreachable server and one that answers both give null, so the page hears about the
    // refused certificate and nothing else.
    expect_ok(answered.get_future().get(), answer);
  }
  expect_error(
      call("server_certificate", "{}"),
      "invalid args for server_certificate: [json.exception.out_of_range.403] key 'url' not found");
}

// On the worker thread an allocation failure would otherwise end the program.
TEST(CommandTableTest, AnAllocationThatFailsIsAnsweredAsAnError) {
  CommandTable table;
  // The command throws instead of answering. The exception must be caught around the command
  // inside run and turned into an error that names it; without that it would leave the call below
  // and fail the test.
  table.add("outbox_oldest", CommandThread::worker, "outbox.oldest",
            [](std::string_view, const ReplyCallback&) { throw std::bad_alloc(); });
  std::optional<Reply> reply;
  table.find("outbox_oldest")->run("{}", [&](Reply r) { reply = std::move(r); });
  ASSERT_TRUE(reply);
  expect_error(*reply, "Nicht genug Speicher fuer outbox_oldest");
}

// The bridge script makes window.quorvane of the page names: one that is no
// path of identifiers, or that would hide or sit inside another, would give
// the page a facade that calls the wrong command or none.
TEST(CommandTableTest, RefusesPageNamesTheFacadeCannotHold) {
  const auto none = [](std::string_view, const ReplyCallback&) {};
  CommandTable table;
  table.add("outbox_add", CommandThread::worker, "outbox.add", none);
  table.add("autostart.is_enabled", CommandThread::worker, "autostart.isEnabled", none);
  // With outbox.add taken, "outbox" would hide it and "outbox.add.now" would sit inside it.
  // "invoke" and "listen.more" are refused although the table holds neither. The rest break the
  // form: empty parts, a part that starts with a digit, or an underscore.
  for (const char* page_name :
       {"outbox", "outbox.add", "outbox.add.now", "autostart.isEnabled", "invoke", "listen.more",
        "", ".get", "get.", "a..b", "2fa", "config.get_all", "config.1"}) {
    EXPECT_THROW(table.add("other", CommandThread::worker, page_name, none), std::logic_error)
        << page_name;
  }
  // The page name is free here, so the refusal comes from the command name, which must be unique
  // as well.
  EXPECT_THROW(table.add("outbox_add", CommandThread::worker, "outbox.again", none),
               std::logic_error);
  table.add("outbox_oldest", CommandThread::worker, "outbox.oldest", none);
  // Sharing leading letters with "outbox" is no clash, because names are compared part by part
  // between the dots.
  table.add("outboxes", CommandThread::worker, "outboxes", none);
  // The refused additions left nothing behind: "other" does not appear. The entries are sorted by
  // command name.
  EXPECT_EQ(table.page_names_json(),
            R"({"autostart.is_enabled":"autostart.isEnabled","outbox_add":"outbox.add",)"
            R"("outbox_oldest":"outbox.oldest","outboxes":"outboxes"})");
}

TEST_F(HostCommands, UnknownNamesAreAnsweredWithTheirName) {
  UiThread ui;
  // The table is moved into the runner, so call() must not be used after this point in the test.
  CommandRunner runner(std::move(commands), ui.dispatch());
  // Near misses in case, a trailing space and bare prefixes show that names are matched exactly,
  // without trimming or folding.
  for (std::string name : {"Get_Config", "get_config ", "GET_CONFIG", "", "autostart.Enable",
                           "dialog", "updater.checks"}) {
    std::optional<Reply> reply;
    runner.invoke(name, "{}", [&](Reply r) { reply = std::move(r); });
    // Even a name that can be refused at once is answered through the dispatch, so a caller gets
    // its callback on the UI thread in this case too.
    EXPECT_FALSE(reply) << "answered outside the UI thread";
    ui.run_posted();
    ASSERT_TRUE(reply) << name;
    expect_error(*reply, "unknown command " + name);
  }
}

TEST_F(HostCommands, Autostart_RoutedWithPlatformErrorsAsText) {
  expect_ok(call("autostart.is_enabled"), "false");
  // Autostart is still off, so the fake throws; its message reaches the page unchanged, with no
  // prefix. Commands without a result answer null.
  expect_error(call("autostart.disable"), "autostart is not enabled");
  expect_ok(call("autostart.enable"), "null");
  expect_ok(call("autostart.is_enabled"), "true");
}

TEST_F(HostCommands, DialogOpen_PassesRequestAndAnswersPathOrNull) {
  dialog.answer = R"(C:\Games\"RSI"\Game.log)";
  // The quotes and backslashes in the path must be escaped for the reply to be valid JSON: each
  // backslash becomes two, and each quote gets one in front.
  expect_ok(call("dialog.open", R"({"multiple":false,"directory":false,)"
                                R"("filters":[{"name":"Game.log","extensions":["log","txt"]}]})"),
            R"("C:\\Games\\\"RSI\"\\Game.log")");
  ASSERT_TRUE(dialog.request);
  ASSERT_EQ(dialog.request->filters.size(), 1u);
  EXPECT_EQ(dialog.request->filters[0].name, "Game.log");
  EXPECT_EQ(dialog.request->filters[0].extensions, (std::vector<std::string>{"log", "txt"}));

  dialog.answer.reset();
  // A cancelled dialog answers null and is no error. The empty arguments also show that the
  // request's fields may be left out.
  expect_ok(call("dialog.open", "{}"), "null");

  // A Linux file name is bytes; one that is no UTF-8 cannot reach the page as text.
  dialog.answer = "/home/pilot/Spiele/\xE4rger/Game.log";
  // The byte E4 announces a three-byte UTF-8 sequence, but the letter r follows, so the path is
  // not valid UTF-8. It has to be refused before it is put into a JSON reply.
  expect_error(call("dialog.open", "{}"), "Der gewaehlte Pfad ist kein UTF-8-Text.");
}

// The history's wire shapes, both ways, as the page reads them.
TEST_F(HostCommands, History_KeepsAndAnswersInTheShapesThePageReads) {
  const std::string keep = R"({"log":{"fp":"00aa","path":"/g/Game.log","channel":"LIVE"},
    "events":[{"rid":"00aa:120:spawn","offset":120,"type":"spawn","time":1767560130000,
               "player":"Kestrel","loc":"Area18","detail":null},
              {"rid":"00aa:260:loot","offset":260,"type":"loot","time":null,"player":"Kestrel"}]})";
  expect_ok(call("history_keep", keep), R"({"kept":2,"notice":null})");
  // Sending the same events again keeps none of them, so a page may repeat a batch, for instance
  // after reading a log twice, without doubling the history.
  expect_ok(call("history_keep", keep), R"({"kept":0,"notice":null})");
  // The loot event has no time, so first and last both come from the spawn event, while total and
  // counts include both.
  expect_ok(call("history_sessions", "{}"),
            R"([{"channel":"LIVE","counts":{"loot":1,"spawn":1},"first":1767560130000,)"
            R"("fp":"00aa","handles":["Kestrel"],"last":1767560130000,"path":"/g/Game.log",)"
            R"("total":2}])");
  // Fields missing from the kept event come back as empty strings, but a missing time stays null.
  // The total counts the events that pass the type filter, 1 of the 2 stored.
  expect_ok(call("history_events", R"({"fp":"00aa","types":["loot"],"from":0,"limit":5})"),
            R"({"events":[{"detail":"","loc":"","offset":260,"player":"Kestrel",)"
            R"("rid":"00aa:260:loot","time":null,"type":"loot"}],"total":1})");
  expect_ok(call("history_status"),
            R"({"dropped":0,"events":2,"notice":null,"sessions":1,"state":"ok"})");
  expect_ok(call("history_clear"), "null");
  expect_ok(call("history_sessions", "{}"), "[]");
  EXPECT_EQ(call("history_keep", R"({"events":[]})").kind, Reply::Kind::error);
}

// The page names a live event's log by its fingerprint only; the session gets
// the file the watcher read it from, and that file's channel.
TEST_F(HostCommands, HistoryKeep_LiveLogTakesFileAndChannelFromTheWatcher) {
  LogLineBatch batch;
  batch.lines = {"<2027-01-04T20:00:00.000Z> Log started"};
  batch.line_ends = {40};
  batch.end = {"00bb", 40};
  batch.path = "/games/StarCitizen/PTU/Game.log";
  // Stands in for the watcher: this batch is how the fingerprint 00bb becomes tied to its path. No
  // batch is delivered for 00cc.
  followed.deliver(batch);
  call("history_keep", R"({"log":{"fp":"00bb","path":null,"channel":null},
    "events":[{"rid":"00bb:40:spawn","offset":40,"type":"spawn","time":1}]})");
  call("history_keep", R"({"log":{"fp":"00cc","path":null,"channel":null},
    "events":[{"rid":"00cc:40:spawn","offset":40,"type":"spawn","time":2}]})");
  const json sessions = json::parse(call("history_sessions").body);
  ASSERT_EQ(sessions.size(), 2u);
  // Sessions come with the latest first: 00cc has time 2 and is at index 0, 00bb has time 1 and is
  // at index 1. The channel PTU is the name of the folder that holds the log.
  EXPECT_EQ(sessions[1]["path"], "/games/StarCitizen/PTU/Game.log");
  EXPECT_EQ(sessions[1]["channel"], "PTU");
  EXPECT_EQ(sessions[0]["path"], "");  // a log the watcher has not read
}

// The host writes an export only to a file the pilot chose in the save dialog.
TEST_F(HostCommands, HistoryExport_WritesOnlyWhereTheSaveDialogChose) {
  call("history_keep", R"({"log":{"fp":"00aa"},"events":[{"rid":"a","offset":1,"type":"spawn",
    "time":null,"player":"Kestrel","loc":"Area18, Stanton"}]})");
  const std::string chosen = (scratch.path() / "logbuch.csv").string();
  const std::string other = (scratch.path() / "other.csv").string();
  const auto export_to = [&](const std::string& path) {
    return call("history_export", json{{"fp", "00aa"}, {"path", path}}.dump());
  };
  // The path is well formed and could be written, but no save dialog has returned it yet, so the
  // export is refused and no file is created.
  expect_error(export_to(chosen),
               "Exportiert wird nur in eine Datei, die im Speichern-Dialog gewählt wurde.");
  EXPECT_FALSE(fs::exists(chosen));

  dialog.answer = chosen;
  expect_ok(call("dialog.save", R"({"defaultPath":"logbuch.csv",
    "filters":[{"name":"CSV","extensions":["csv"]}]})"),
            json(chosen).dump());
  ASSERT_TRUE(dialog.save_request);
  EXPECT_EQ(dialog.save_request->default_path, "logbuch.csv");
  EXPECT_EQ(dialog.save_request->filters.at(0).extensions, std::vector<std::string>{"csv"});
  expect_ok(export_to(chosen), R"({"written":1})");
  // A missing time or detail becomes an empty field. The location contains a comma and is
  // therefore quoted, and lines end with a carriage return and line feed.
  EXPECT_EQ(file_bytes(chosen),
            "time,type,player,loc,detail\r\n,spawn,Kestrel,\"Area18, Stanton\",\r\n");
  // Permission is tied to the chosen path itself: a neighbour in the same folder is still refused
  // after a successful export.
  expect_error(export_to(other),
               "Exportiert wird nur in eine Datei, die im Speichern-Dialog gewählt wurde.");
  dialog.answer.reset();
  expect_ok(call("dialog.save", "{}"), "null");
}

TEST_F(HostCommands, OpenerAndProcess_Routed) {
  expect_ok(call("opener.open_url", R"({"url":"https://veldmark.example/"})"), "null");
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://veldmark.example/"});
  // The refusal comes from the opener, not from argument checks, so its text is passed on without
  // the "invalid args" prefix.
  expect_error(call("opener.open_url", R"({"url":"file:///etc/passwd"})"),
               "refused to open file:///etc/passwd");
  expect_ok(call("process.exit", R"({"code":3})"), "null");
  expect_ok(call("process.relaunch"), "null");
  EXPECT_EQ(process.calls, (std::vector<std::string>{"exit 3", "relaunch"}));
}

TEST_F(HostCommands, FacilityWithMalformedArgs_AnswersErrorText) {
  // A missing key, a wrong type and text that is no JSON must give the same kind of error. The
  // opener's empty list afterwards shows that it was not reached.
  for (std::string_view args : {"{}", R"({"url":5})", "not json"}) {
    const Reply reply = call("opener.open_url", args);
    EXPECT_EQ(reply.kind, Reply::Kind::error) << args;
    EXPECT_TRUE(reply.body.starts_with("invalid args for opener.open_url: ")) << reply.body;
  }
  EXPECT_TRUE(opener.opened.empty());
}

// Numbers from the page are read only as integers their field can hold: a
// fraction, an exponent, a negative count or one past the range is refused
// with the error answer, and nothing is done.
TEST_F(HostCommands, NumbersOutOfRangeOrNoIntegers_AnswerErrorAndDoNothing) {
  // The bounds depend on the field: 4294967296 is 2 to the power of 32 and does not fit a 32-bit
  // exit code, and 1.7e22 is beyond 64 bits. A number given as a string is refused too, not
  // converted.
  const struct {
    const char* command;
    std::string args;
  } cases[] = {
      {"outbox_oldest", R"({"count":-1})"},
      {"outbox_oldest", R"({"count":1.5})"},
      {"outbox_oldest", R"({"count":1e30})"},
      {"outbox_add", R"({"reports":[],"reported":{"log":"0011","offset":-42}})"},
      {"outbox_add", R"({"reports":[],"reported":{"log":"0011","offset":1.7e22}})"},
      {"outbox_add", R"({"reports":[],"reported":{"log":"0011","offset":"42"}})"},
      {"process.exit", R"({"code":4294967296})"},
      {"process.exit", R"({"code":3.5})"},
      {"history_keep", R"({"log":{"fp":"00aa"},"events":[{"rid":"a","offset":-1}]})"},
      {"history_keep", R"({"log":{"fp":"00aa"},"events":[{"rid":"a","time":1.7e22}]})"},
      {"history_sessions", R"({"limit":-1})"},
      {"history_sessions", R"({"before":1e300})"},
      {"history_days", R"({"days":1e10})"},
      {"history_events", R"({"fp":"00aa","from":0.5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply reply = call(c.command, c.args);
    EXPECT_EQ(reply.kind, Reply::Kind::error);
    EXPECT_TRUE(reply.body.starts_with(std::string("invalid args for ") + c.command + ": "))
        << reply.body;
  }
  // A log without a stored offset reads as 0, so this shows that none of the three bad offsets was
  // stored or cut down to something that fits.
  EXPECT_EQ(outbox.reported_up_to("0011"), 0u);
  EXPECT_TRUE(process.calls.empty());
  expect_ok(call("history_sessions", "{}"), "[]");
}

TEST_F(HostCommands, Updater_AnswersThroughFacility) {
  // The updater's body is already JSON and has to pass through as it is, without being quoted as a
  // string.
  expect_ok(call("updater.check"), R"({"available":true,"version":"0.3.0","body":""})");
  expect_error(call("updater.download_and_install"), "no network");
}

// A worker command held until the test lets it go, and the thread each command ran on.
class HeldCommands : public ::testing::Test {
 protected:
  HeldCommands() {
    table.add("held", CommandThread::worker, "held", [this](std::string_view, ReplyCallback done) {
      record("held");
      // Blocks until the test sets release. A promise gives out its future once, so a test may run
      // either this command or history_held, but not both.
      release.get_future().wait();
      done(Reply::ok("\"held\""));
    });
    for (const char* name : {"first", "second"}) {
      table.add(name, CommandThread::worker, name,
                [this, name](std::string_view, ReplyCallback done) {
                  record(name);
                  done(Reply::ok("null"));
                });
    }
    table.add("dialog", CommandThread::ui, "dialog",
              [this](std::string_view args, ReplyCallback done) {
                record("dialog");
                done(Reply::ok(std::string(args)));
              });
    table.add("history_held", CommandThread::history, "historyHeld",
              [this](std::string_view, ReplyCallback done) {
                record("history_held");
                release.get_future().wait();
                done(Reply::ok("\"history\""));
              });
    table.add("history_next", CommandThread::history, "historyNext",
              [this](std::string_view, ReplyCallback done) {
                record("history_next");
                done(Reply::ok("null"));
              });
  }

  // Commands call this from worker threads and from the UI thread, so the list is guarded; a test
  // that reads it takes the same lock.
  void record(std::string name) {
    const std::lock_guard lock(mutex);
    ran.emplace_back(std::move(name), std::this_thread::get_id());
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> ran;
  std::promise<void> release;
  CommandTable table;
  UiThread ui;
};

// A command stuck on a hung disk or key store holds the worker, not the UI thread:
// a dialog opens and answers meanwhile, and the commands behind it run in order
// once it ends, each answer taken on the UI thread.
TEST_F(HeldCommands, UiCommandAnswersWhileAWorkerCommandIsHeldAndTheRestFollowInOrder) {
  CommandRunner runner(std::move(table), ui.dispatch());
  std::vector<std::string> answers;
  const auto answer_into = [&](std::string name) {
    return [&answers, name](Reply reply) { answers.push_back(name + " " + reply.body); };
  };
  runner.invoke("held", "{}", answer_into("held"));
  runner.invoke("first", "{}", answer_into("first"));
  runner.invoke("dialog", R"({"multiple":false})", answer_into("dialog"));
  runner.invoke("second", "{}", answer_into("second"));

  // The worker is still blocked in "held", so the dialog is the one task that can be posted. This
  // single pass both runs it and delivers its answer.
  ui.run_posted();
  EXPECT_EQ(answers, std::vector<std::string>{R"(dialog {"multiple":false})"});
  // From here the number of passes depends on how fast the worker posts, so the loop runs until
  // four answers are in instead of counting passes.
  release.set_value();
  while (answers.size() < 4) ui.run_posted();
  EXPECT_EQ(answers, (std::vector<std::string>{R"(dialog {"multiple":false})", R"(held "held")",
                                               "first null", "second null"}));

  const std::lock_guard lock(mutex);
  ASSERT_EQ(ran.size(), 4u);
  const std::thread::id ui_thread = std::this_thread::get_id();
  // "second" is the last command to run, so its thread serves as the reference. The loop below
  // then shows that "held" and "first" ran on that same worker, and just the dialog on the test's
  // thread.
  const std::thread::id worker = ran.back().second;
  EXPECT_NE(worker, ui_thread);
  for (const auto& [name, thread] : ran) {
    EXPECT_EQ(thread, name == "dialog" ? ui_thread : worker) << name;
  }
}

// A long look into the history (an export, a search over a million events)
// holds only the history's worker: the outbox's commands, and so the reports,
// go on meanwhile; the history's own come after it in order.
TEST_F(HeldCommands, HeldHistoryCommandHoldsNoWorkerCommand) {
  CommandRunner runner(std::move(table), ui.dispatch());
  std::vector<std::string> answers;
  const auto answer_into = [&](std::string name) {
    return [&answers, name](Reply reply) { answers.push_back(name + " " + reply.body); };
  };
  // The history commands are invoked first on purpose: with one shared worker, "first" and
  // "second" would wait behind them and the loop below would never end.
  runner.invoke("history_held", "{}", answer_into("history_held"));
  runner.invoke("history_next", "{}", answer_into("history_next"));
  runner.invoke("first", "{}", answer_into("first"));
  runner.invoke("second", "{}", answer_into("second"));
  while (answers.size() < 2) ui.run_posted();
  // history_next was invoked before both of these but is missing here, because it waits behind
  // history_held on the history's own worker.
  EXPECT_EQ(answers, (std::vector<std::string>{"first null", "second null"}));
  release.set_value();
  while (answers.size() < 4) ui.run_posted();
  EXPECT_EQ(answers, (std::vector<std::string>{"first null", "second null",
                                               R"(history_held "history")", "history_next null"}));
}

}  // namespace
}  // namespace quorvane
