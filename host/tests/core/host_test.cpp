/*
 * Runs commands through Host::invoke by name and JSON text and checks the kind of the reply and
 * its body. The settings commands work on files in a scratch folder with a fake credential store;
 * the other commands reach small fakes that record calls or give set answers. The fixture's call
 * turns the callback into a return value, which expect_ok and expect_error compare. A name that
 * matches no command is answered as declined, which is distinct from an error.
 */
#include <gtest/gtest.h>

#include "core/host.h"
#include "core/settings_json.h"
#include "platform/platform.h"
#include "settings_fakes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Starts disabled and refuses to be disabled in that state, which gives the tests a PlatformError
// to follow.
struct FakeAutostart : Autostart {
  bool enabled = false;
  bool is_enabled() override { return enabled; }
  void enable() override { enabled = true; }
  void disable() override {
    if (!enabled) throw PlatformError("autostart is not enabled");
    enabled = false;
  }
};

// Answers inside open_file, before it returns, so call has its reply at once. An empty answer
// stands for a dialog closed without a choice.
struct FakeDialog : FileDialog {
  std::optional<FileDialogRequest> request;
  std::optional<std::string> answer;
  void open_file(const FileDialogRequest& r, Done done) override {
    request = r;
    done(answer);
  }
};

// A refused address throws before it is recorded, so opened holds just what went through.
struct FakeOpener : UrlOpener {
  std::vector<std::string> opened;
  void open_url(const std::string& url) override {
    if (url.starts_with("file:")) throw PlatformError("refused to open " + url);
    opened.push_back(url);
  }
};

// Records instead of acting, since a real exit would end the test run.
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

struct NoSink : LogLineSink {
  void deliver(std::vector<std::string>) override {}
};

class HostInvoke : public testing::Test {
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
  // Members are initialised in the order declared and destroyed in reverse, so those handed to the
  // Host have to stand above it to exist before it and outlive it.
  Host host{{*files, folders, credentials, sink, find_game_log},
            {autostart, dialog, opener, process, updater}};
  // Must be the file the Host derives from folders, because tests read and write it directly.
  fs::path config_file = scratch.path() / "config" / "com.ostrel.quorvane" / "config.json";

  // Expects exactly one answer, given before invoke returns: the callback refers to the local
  // reply, which is gone afterwards. A missing answer is reported as a failure and replaced by an
  // error reply, so the caller never reads an empty optional.
  Reply call(std::string_view name, std::string_view args = "{}") {
    std::optional<Reply> reply;
    host.invoke(name, args, [&](Reply r) {
      EXPECT_FALSE(reply) << "answered twice";
      reply = std::move(r);
    });
    EXPECT_TRUE(reply) << name << " did not answer";
    return reply.value_or(Reply::error("no answer"));
  }
};

// Compares the body as text, so key order and spacing count too.
void expect_ok(const Reply& reply, std::string_view body) {
  EXPECT_EQ(reply.kind, Reply::Kind::ok) << reply.body;
  EXPECT_EQ(reply.body, body);
}

void expect_error(const Reply& reply, std::string_view text) {
  EXPECT_EQ(reply.kind, Reply::Kind::error) << reply.body;
  EXPECT_EQ(reply.body, text);
}

constexpr std::string_view default_record =
    R"({"crew":"","crewName":"","token":"","base":"","logPath":null,"brand":null})";

TEST_F(HostInvoke, GetConfig_NoFile_AnswersDefaultRecord) {
  expect_ok(call("get_config"), default_record);
  expect_ok(call("get_config", ""), default_record);
  // Reading defaults must not create the file.
  EXPECT_FALSE(fs::exists(config_file));
}

// The absent crewName and base come back empty, an empty logPath stays distinct from null, and
// logo moves before primary.
TEST_F(HostInvoke, SaveConfig_ThenGetConfig_DropsExtraKeysAndOrdersBrandKeys) {
  expect_ok(call("save_config", R"({"cfg":{"theme":"dark","brand":{"primary":"#fff","logo":null},)"
                                R"("logPath":"","crew":"veldmark","token":"vdk_1"}})"),
            "null");
  expect_ok(call("get_config"),
            R"({"crew":"veldmark","crewName":"","token":"vdk_1","base":"","logPath":"",)"
            R"("brand":{"logo":null,"primary":"#fff"}})");
}

TEST_F(HostInvoke, SaveConfig_EmptyRecord_StoresDefaults) {
  expect_ok(call("save_config", R"({"cfg":{}})"), "null");
  EXPECT_EQ(file_bytes(config_file), write_settings_file_text(Cfg{}));
}

struct RejectedSave {
  const char* name;
  const char* args;
  const char* error;
};

// HostInvoke already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SaveConfigRejects : public HostInvoke, public testing::WithParamInterface<RejectedSave> {};

TEST_P(SaveConfigRejects, AnswersErrorTextAndLeavesFileAlone) {
  // A marker that any write would replace. Some cases carry a valid token, so the empty credential
  // store shows that arguments are checked before anything is stored.
  put_file(config_file, "previous");
  expect_error(call("save_config", GetParam().args), GetParam().error);
  EXPECT_EQ(file_bytes(config_file), "previous");
  EXPECT_EQ(credentials.token, std::nullopt);
}

// Arguments of null count as lacking cfg. A null token is refused, not read as empty, and a key
// given twice is an error, not a case of the last one winning.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveConfigRejects,
    testing::Values(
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
    [](const testing::TestParamInfo<RejectedSave>& info) { return info.param.name; });

TEST_F(HostInvoke, SaveConfig_StoreUnreachable_AnswersErrorTextAfterSavingTheFile) {
  // The file is written even though the store fails, so the user loses only the token.
  credentials.reachable = false;
  expect_error(call("save_config", R"({"cfg":{"token":"vdk_1","logPath":"/games/Game.log"}})"),
               "Der Token konnte nicht im Schluesselbund des Systems gespeichert werden: Kein "
               "Secret Service am Sitzungsbus. Die uebrigen Einstellungen sind gespeichert; der "
               "Token wird beim naechsten Start erneut abgefragt.");
  EXPECT_NE(file_bytes(config_file)->find("/games/Game.log"), std::string::npos);
  // The token must not land in the file as a substitute for the store.
  EXPECT_EQ(file_bytes(config_file)->find("vdk_1"), std::string::npos);
}

TEST_F(HostInvoke, NamesMatchExactly) {
  // Wrong case, a trailing space, a bare prefix and one letter too many: none may be routed to a
  // near match.
  for (std::string_view name : {"Get_Config", "get_config ", "GET_CONFIG", "", "autostart.Enable",
                                "dialog", "updater.checks"}) {
    EXPECT_EQ(call(name).kind, Reply::Kind::declined) << name;
  }
}

TEST_F(HostInvoke, Autostart_RoutedWithPlatformErrorsAsText) {
  expect_ok(call("autostart.is_enabled"), "false");
  // The fake's PlatformError arrives as an error reply with its text unchanged.
  expect_error(call("autostart.disable"), "autostart is not enabled");
  expect_ok(call("autostart.enable"), "null");
  expect_ok(call("autostart.is_enabled"), "true");
}

TEST_F(HostInvoke, DialogOpen_PassesRequestAndAnswersPathOrNull) {
  // JSON escapes both quotes and backslashes, so a backslash followed by a quote, two characters
  // here, becomes four in the expected body.
  dialog.answer = R"(C:\Games\"RSI"\Game.log)";
  expect_ok(call("dialog.open", R"({"multiple":false,"directory":false,)"
                                R"("filters":[{"name":"Game.log","extensions":["log","txt"]}]})"),
            R"("C:\\Games\\\"RSI\"\\Game.log")");
  // ASSERT, because the lines below dereference the request and index its filters.
  ASSERT_TRUE(dialog.request);
  ASSERT_EQ(dialog.request->filters.size(), 1u);
  EXPECT_EQ(dialog.request->filters[0].name, "Game.log");
  EXPECT_EQ(dialog.request->filters[0].extensions, (std::vector<std::string>{"log", "txt"}));

  dialog.answer.reset();
  expect_ok(call("dialog.open", "{}"), "null");

  // A Linux file name is bytes; one that is no UTF-8 cannot reach the page as text.
  dialog.answer = "/home/pilot/Spiele/\xE4rger/Game.log";
  // In UTF-8 the byte 0xE4 opens a three-byte sequence, and the r behind it cannot continue one.
  expect_error(call("dialog.open", "{}"), "the chosen path is not UTF-8 text");
}

TEST_F(HostInvoke, OpenerAndProcess_Routed) {
  expect_ok(call("opener.open_url", R"({"url":"https://veldmark.example/"})"), "null");
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://veldmark.example/"});
  expect_error(call("opener.open_url", R"({"url":"file:///etc/passwd"})"),
               "refused to open file:///etc/passwd");
  expect_ok(call("process.exit", R"({"code":3})"), "null");
  expect_ok(call("process.relaunch"), "null");
  EXPECT_EQ(process.calls, (std::vector<std::string>{"exit 3", "relaunch"}));
}

TEST_F(HostInvoke, FacilityWithMalformedArgs_AnswersErrorText) {
  // A missing key, a wrong type and text that is no JSON. Only the start of the error text is
  // compared.
  for (std::string_view args : {"{}", R"({"url":5})", "not json"}) {
    const Reply reply = call("opener.open_url", args);
    EXPECT_EQ(reply.kind, Reply::Kind::error) << args;
    EXPECT_TRUE(reply.body.starts_with("invalid args for opener.open_url: ")) << reply.body;
  }
  EXPECT_TRUE(opener.opened.empty());
}

// The fake hands over finished replies, one ok and one error, which must come through unchanged.
TEST_F(HostInvoke, Updater_AnswersThroughFacility) {
  expect_ok(call("updater.check"), R"({"available":true,"version":"0.3.0","body":""})");
  expect_error(call("updater.download_and_install"), "no network");
}

}  // namespace
}  // namespace quorvane
