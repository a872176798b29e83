// quorvane-headless against real settings files and the real Secret Service
// (run under scripts/with-keyring).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "headless_process.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte inside whole answer lines, so the order of the keys and the compact
// spacing count too.
constexpr const char* defaults_answer =
    R"({"crew":"","crewName":"","token":"","base":"","logPath":null,"brand":null})";

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string. Binary
// mode and the string stream keep each byte, so comparisons also see byte-order marks and a
// missing final line feed.
std::optional<std::string> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What secret-tool finds for this application; nullopt when nothing is stored.
std::optional<std::string> keyring_token() {
  FILE* tool = ::popen("secret-tool lookup application com.ostrel.quorvane 2>/dev/null", "r");
  if (tool == nullptr) return std::nullopt;
  std::string token;
  char chunk[256];
  // fread returns 0 at the end of the output or on an error, which ends the loop. The count is
  // what bounds the append, as the chunk carries no terminator.
  while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, tool)) {
    token.append(chunk, count);
  }
  // pclose gives the tool's wait status, which is 0 only for a normal exit with code 0. A failed
  // lookup thus becomes nullopt, even if something was printed.
  return ::pclose(tool) == 0 ? std::optional(token) : std::nullopt;
}

// Each test gets a fresh object and so its own scratch folder, but the keyring is shared by the
// whole session. That is why SetUp clears it, and why tests using this fixture must not run at the
// same time against one keyring.
class HeadlessSettings : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and the test body does not run. TearDown still does, and
    // remove_all accepts a folder that was not created.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs a Secret Service: run under scripts/with-keyring";
    }
    // clear answers 1 when nothing was stored
    ASSERT_EQ(std::system("secret-tool clear application com.ostrel.quorvane || true"), 0);
    // Only the outer folder is made here. The application's own folder is left to the program,
    // which the first test checks, or to put_config.
    fs::create_directories(config_home);
  }
  void TearDown() override { fs::remove_all(scratch); }

  // Writes the settings file before a child starts. The stream is a temporary, so it is flushed
  // and closed at the end of the statement and the child finds the complete bytes.
  void put_config(const std::string& bytes) {
    fs::create_directories(config_file.parent_path());
    std::ofstream(config_file, std::ios::binary) << bytes;
  }

  // Members are initialised in the order of declaration, and the two paths below build on this
  // one, so it has to stay first. The random number keeps runs at the same time out of each
  // other's folders.
  fs::path scratch =
      fs::temp_directory_path() / ("quorvane-process-" + std::to_string(std::random_device{}()));
  fs::path config_home = scratch / "config";
  fs::path config_file = config_home / "com.ostrel.quorvane" / "config.json";
};

TEST_F(HeadlessSettings, GetConfig_NoFile_AnswersDefaultsAndCreatesOnlyTheFolder) {
  EXPECT_EQ(run_headless(config_home, {R"({"id":1,"cmd":"get_config","args":{}})"}),
            std::vector<std::string>{std::string(R"({"id":1,"ok":)") + defaults_answer + "}"});
  // Reading alone already creates the application's folder, while the file has to wait for a save.
  EXPECT_TRUE(fs::is_directory(config_file.parent_path()));
  EXPECT_FALSE(fs::exists(config_file));
}

// The brand is sent with "primary" before "logo" and comes back with "logo" first, both in the
// file and in the answer. The outer keys keep their fixed order, so the exact comparisons pin both
// orders.
TEST_F(HeadlessSettings, SaveThenGet_TokenLivesInKeyringNotInFile) {
  const std::string record =
      R"({"crew":"veldmark","crewName":"Veldmark","token":"vdk_secret","base":"",)"
      R"("logPath":"/games/Game.log","brand":{"primary":"#c8a24a","logo":null}})";
  EXPECT_EQ(
      run_headless(config_home, {R"({"id":1,"cmd":"save_config","args":{"cfg":)" + record + "}}"}),
      std::vector<std::string>{R"({"id":1,"ok":null})"});
  EXPECT_EQ(keyring_token(), "vdk_secret");
  // The exact text also fixes the indentation of two spaces, the token key that stays with an
  // empty value, and the absence of a line feed after the last brace.
  EXPECT_EQ(file_bytes(config_file),
            "{\n"
            "  \"crew\": \"veldmark\",\n"
            "  \"crewName\": \"Veldmark\",\n"
            "  \"token\": \"\",\n"
            "  \"base\": \"\",\n"
            "  \"logPath\": \"/games/Game.log\",\n"
            "  \"brand\": {\n"
            "    \"logo\": null,\n"
            "    \"primary\": \"#c8a24a\"\n"
            "  }\n"
            "}");
  // A new process finds the token in the keyring.
  EXPECT_EQ(
      run_headless(config_home, {R"({"id":2,"cmd":"get_config"})"}),
      std::vector<std::string>{
          R"({"id":2,"ok":{"crew":"veldmark","crewName":"Veldmark","token":"vdk_secret",)"
          R"("base":"","logPath":"/games/Game.log","brand":{"logo":null,"primary":"#c8a24a"}}})"});

  // Saving an empty token removes it from the keyring.
  run_headless(config_home, {R"({"id":3,"cmd":"save_config","args":{"cfg":{}}})"});
  // The request before this sent an empty cfg, so a token that is left out counts as an empty one
  // and clears the stored one.
  EXPECT_EQ(keyring_token(), std::nullopt);
}

// Every secret the keyring holds for this application, in any collection.
std::string all_keyring_secrets() {
  FILE* tool = ::popen("secret-tool search --all application com.ostrel.quorvane 2>/dev/null", "r");
  if (tool == nullptr) return {};
  std::string listing;
  char chunk[256];
  while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, tool)) {
    listing.append(chunk, count);
  }
  ::pclose(tool);
  std::string secrets;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 matches only at the start of the line. The prefix has 9 characters, so
    // "secret = vdk_fresh" adds "vdk_fresh" and a line feed; two stored items would give two
    // lines.
    if (line.rfind("secret = ", 0) == 0) secrets += line.substr(9) + "\n";
  }
  return secrets;
}

// A token stored by another tool is an item the save does not replace; left in
// place, every later start would read either token, the old one as often as not.
TEST_F(HeadlessSettings, Save_ReplacesATokenStoredByAnotherTool) {
  // printf adds no line feed, so the stored secret is exactly the token. The item carries just the
  // application attribute and a label of its own.
  ASSERT_EQ(std::system("printf vdk_revoked | secret-tool store --label=t application "
                        "com.ostrel.quorvane"),
            0);
  run_headless(config_home,
               {R"({"id":1,"cmd":"save_config","args":{"cfg":{"token":"vdk_fresh"}}})"});
  // Equality with a single line proves both halves: the old item is gone and the new token is
  // stored once.
  EXPECT_EQ(all_keyring_secrets(), "vdk_fresh\n");
  EXPECT_EQ(run_headless(config_home, {R"({"id":2,"cmd":"get_config"})"}),
            std::vector<std::string>{
                R"({"id":2,"ok":{"crew":"","crewName":"","token":"vdk_fresh","base":"",)"
                R"("logPath":null,"brand":null}})"});
}

TEST_F(HeadlessSettings, OlderFileWithClearToken_LoadsAndNextSaveMovesItToKeyring) {
  // The file leaves out crewName, base, logPath and brand, so the answer below also shows that
  // missing keys are filled with their defaults.
  put_config(R"({"crew":"veldmark","token":"vdk_clear"})");
  const std::vector<std::string> lines =
      run_headless(config_home, {R"({"id":1,"cmd":"get_config"})"});
  const std::string record =
      R"({"crew":"veldmark","crewName":"","token":"vdk_clear","base":"","logPath":null,"brand":null})";
  EXPECT_EQ(lines, std::vector<std::string>{R"({"id":1,"ok":)" + record + "}"});

  // The record just read is sent back unchanged, as it is this save, not the load, that is checked
  // for moving the token.
  run_headless(config_home, {R"({"id":2,"cmd":"save_config","args":{"cfg":)" + record + "}}"});
  EXPECT_EQ(keyring_token(), "vdk_clear");
  const std::optional<std::string> file = file_bytes(config_file);
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("\"token\": \"\",\n"), std::string::npos) << *file;
  // Searching the whole text, not just the token field, catches a copy of the token under any key.
  EXPECT_EQ(file->find("vdk_clear"), std::string::npos) << *file;
}

// A damaged file is renamed aside with the time and the page told, once, beside
// the record; the token in the keyring is still used, then and at later starts.
TEST_F(HeadlessSettings, DamagedFiles_AreKeptAsideAndToldOnceAndTheStoredTokenStillUsed) {
  ASSERT_EQ(std::system("printf vdk_stored | secret-tool store --label=t application "
                        "com.ostrel.quorvane"),
            0);
  // The closing brace is left off on purpose: the first run adds one to parse the record alone,
  // the second adds two to close the record and the answer around it.
  const std::string stored_answer =
      R"({"crew":"","crewName":"","token":"vdk_stored","base":"","logPath":null,"brand":null)";
  // The first three fail as JSON text, the last two parse but hold a value of the wrong type. Both
  // kinds must take the same path.
  const std::string damaged[] = {
      "{\"crew\": \"veldmark\", oops}",             // corrupt
      "\xEF\xBB\xBF{\"crew\": \"veldmark\"}",       // saved with a byte-order mark
      "{\n  \"crew\": \"veldmark\",\n  \"crewNa",   // cut off mid-write
      "{\"crew\": \"veldmark\", \"token\": null}",  // wrong type
      "{\"crew\": 5}",                              // wrong type
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    // Removes what the round before set aside; otherwise the count of exactly one file below would
    // fail from the second round on.
    fs::remove_all(config_file.parent_path());
    put_config(bytes);
    const std::vector<std::string> first =
        run_headless(config_home, {R"({"id":1,"cmd":"get_config"})"});
    ASSERT_EQ(first.size(), 1u);
    const nlohmann::json answer = nlohmann::json::parse(first[0]);
    const std::string notice = answer["ok"].value("settingsNotice", "");
    EXPECT_NE(notice.find("nicht lesbar"), std::string::npos) << first[0];
    // The notice holds a path that differs from run to run, so it is checked separately and taken
    // out. The rest is compared as JSON, where the order of keys does not matter.
    nlohmann::json record = answer["ok"];
    record.erase("settingsNotice");
    EXPECT_EQ(record, nlohmann::json::parse(stored_answer + "}"));

    EXPECT_FALSE(fs::exists(config_file));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(config_file.parent_path())) {
      aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    // The notice has to contain the full path of the renamed file, so that the user can find it.
    EXPECT_NE(notice.find(aside[0].string()), std::string::npos) << notice;
    EXPECT_EQ(file_bytes(aside[0]), bytes);

    // The exact comparison has no settingsNotice, which shows that the second start stays silent
    // about the damage.
    EXPECT_EQ(run_headless(config_home, {R"({"id":2,"cmd":"get_config"})"}),
              std::vector<std::string>{R"({"id":2,"ok":)" + stored_answer + "}}"});
  }
}

// All five requests go to one process, so the later answers show that the earlier errors did not
// end it. Command names are case-sensitive, and the id is repeated when the line could be parsed,
// else it is null.
TEST_F(HeadlessSettings, UnknownAndMalformedRequests_AnsweredWithoutEnding) {
  EXPECT_EQ(
      run_headless(
          config_home,
          {R"({"id":1,"cmd":"Get_Config","args":{}})", "not json", R"({"id":2,"args":{}})",
           R"({"id":3,"cmd":"save_config","args":{}})", R"({"id":4,"cmd":"start_watcher_now"})"}),
      (std::vector<std::string>{
          R"({"id":1,"err":"unknown command Get_Config"})",
          R"({"id":null,"err":"malformed request: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"})",
          R"({"id":2,"err":"malformed request: \"cmd\" is no text"})",
          R"({"id":3,"err":"command save_config missing required key cfg"})",
          R"({"id":4,"err":"unknown command start_watcher_now"})"}));
}

// A strict JSON-lines reader must be able to read every answer, also one that
// quotes a request with bytes that are no UTF-8.
TEST_F(HeadlessSettings, AnswersQuotingInvalidBytes_AreValidUtf8Json) {
  // In order: a byte that never occurs in UTF-8, a two-byte sequence cut off by the quote, a
  // surrogate encoded as bytes, a lone surrogate as an escape in plain ASCII, and a cut-off
  // four-byte sequence outside any JSON.
  const std::vector<std::string> requests = {
      "{\"id\":1,\"cmd\":\"get\xff_config\"}",
      "{\"id\":\"\xc3\",\"cmd\":\"get_config\"}",
      "{\"id\":3,\"cmd\":\"no_such\",\"args\":{\"url\":\"https://\xed\xa0\x80.example\"}}",
      "{\"id\":4,\"cmd\":\"no_such\",\"args\":{\"url\":\"https://\\ud800.example\"}}",
      "\xf0\x9f\x98",
  };
  const std::vector<std::string> answers = run_headless(config_home, requests);
  // One answer for each request, even for unreadable ones; the loop then checks only the form of
  // the answers, not their wording.
  ASSERT_EQ(answers.size(), requests.size());
  for (const std::string& answer : answers) {
    EXPECT_TRUE(is_valid_utf8(answer)) << answer;
    EXPECT_TRUE(nlohmann::json::accept(answer)) << answer;
  }
}

// The repeated "crew" stands on both sides of a nested array and object, so the check has to
// remember the outer keys across the inner levels.
TEST_F(HeadlessSettings, RepeatedKeyInsideCfg_IsRejected) {
  EXPECT_EQ(run_headless(config_home, {R"({"id":1,"cmd":"save_config","args":{"cfg":)"
                                       R"({"crew":"a","brand":{"k":[1,{"x":2}]},"crew":"b"}}})"}),
            std::vector<std::string>{R"({"id":1,"err":"invalid args `cfg` for command )"
                                     R"(`save_config`: duplicate field `crew`"})"});
  EXPECT_FALSE(fs::exists(config_file));
}

// A save killed at any moment leaves the old or the new file, never a mix.
TEST_F(HeadlessSettings, SaveKilledAtRandomMoment_LeavesOldOrNewRecord) {
  const std::string crews[] = {"first", "second"};
  // Even numbers save "first", odd ones "second", so consecutive saves always change the file.
  // file_text gives the exact file for the same number.
  const auto save = [&](int i) {
    return R"({"id":)" + std::to_string(i) + R"(,"cmd":"save_config","args":{"cfg":{"crew":")" +
           crews[i % 2] + R"(","brand":{"padding":")" + std::string(2000, 'x') + R"("}}}})";
  };
  const auto file_text = [&](int i) {
    return "{\n  \"crew\": \"" + crews[i % 2] +
           "\",\n  \"crewName\": \"\",\n  \"token\": \"\",\n  \"base\": \"\",\n  \"logPath\": "
           "null,\n  \"brand\": {\n    \"padding\": \"" +
           std::string(2000, 'x') + "\"\n  }\n}";
  };
  // Puts a complete record in place first, so that even a kill during the first save of a round
  // has an old file to leave behind.
  run_headless(config_home, {save(0)});
  ASSERT_EQ(file_bytes(config_file), file_text(0));

  const unsigned seed = std::random_device{}();
  // A failure prints the seed, with which the same delays can be drawn again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 60000);
  for (int round = 0; round < 30; ++round) {
    HeadlessProcess headless(config_home);
    // The saves are queued without reading their answers. With 40 of them the child still has work
    // after the first answer, while the delay picks a moment between 0 and 60 ms.
    for (int i = 1; i <= 40; ++i) headless.send(save(i));
    // Once the first save has answered, the child is saving in a loop.
    ASSERT_EQ(headless.read_line(), R"({"id":1,"ok":null})");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    headless.kill();
    const std::optional<std::string> file = file_bytes(config_file);
    // Either record is right, as the kill may fall before or after a replacement. A missing file
    // compares unequal to both and fails as well.
    ASSERT_TRUE(file == file_text(0) || file == file_text(1))
        << "round " << round << ": " << file.value_or("(no file)");
  }
}

// Sets one environment variable (or unsets it: nullopt) for the children started
// while it lives.
class ScopedVariable {
 public:
  // The name is kept as a pointer, so it must outlive the object, as a literal does. The old value
  // is copied before the change, because setenv may invalidate what getenv returned.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set before, in which case the destructor unsets it; a variable
  // set to an empty string is restored as such.
  std::optional<std::string> old_;
};

// A desktop session whose bus has no Secret Service behind it: the settings are
// saved without the token, and the answer says in German what became of it.
TEST(HeadlessWithoutSecretService, Save_KeepsAllButTheTokenAndAnswersWhy) {
  // Uses no fixture, as its SetUp would skip without a bus and would touch the keyring; the
  // folders are therefore made and removed here.
  const fs::path scratch =
      fs::temp_directory_path() / ("quorvane-no-keyring-" + std::to_string(std::random_device{}()));
  const fs::path config_home = scratch / "config";
  const fs::path config_file = config_home / "com.ostrel.quorvane" / "config.json";
  fs::create_directories(config_home);
  // No socket is created at this path, so connecting to the bus fails.
  const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + (scratch / "no-bus").string());
  const ScopedVariable display("DISPLAY", std::nullopt);

  // Both requests go to the same child, so the second answer comes from the process that has just
  // failed to store the token.
  const std::vector<std::string> answers = run_headless(
      config_home,
      {R"({"id":1,"cmd":"save_config","args":{"cfg":{"crew":"veldmark","token":"vdk_secret",)"
       R"("logPath":"/games/Game.log"}}})",
       R"({"id":2,"cmd":"get_config"})"});
  // Stands before the assertions, since a failing ASSERT leaves the function at once and the
  // folder would remain.
  fs::remove_all(scratch);

  ASSERT_EQ(answers.size(), 2u);
  const std::string error = nlohmann::json::parse(answers[0]).value("err", "");
  // Only the start, the hint and the end of the message are compared; the cause in the parentheses
  // is left open.
  EXPECT_TRUE(
      error.starts_with("Der Token konnte nicht im Schluesselbund des Systems gespeichert "
                        "werden: Der Secret Service konnte nicht beschrieben werden ("))
      << answers[0];
  EXPECT_NE(error.find("gnome-keyring oder KWallet"), std::string::npos) << error;
  EXPECT_TRUE(
      error.ends_with("Die uebrigen Einstellungen sind gespeichert; der Token wird beim "
                      "naechsten Start erneut abgefragt."))
      << error;
  // What a next start finds: everything but the token, which is nowhere in clear.
  EXPECT_EQ(answers[1], R"({"id":2,"ok":{"crew":"veldmark","crewName":"","token":"","base":"",)"
                        R"("logPath":"/games/Game.log","brand":null}})");
}

}  // namespace
}  // namespace quorvane
