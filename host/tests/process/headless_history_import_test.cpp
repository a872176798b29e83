// quorvane-headless reading old logs into the history: the backups folder
// beside the configured log, as the game leaves it, with logs of two sessions, a
// binary file and a file too large to read, and a second import of the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "headless_process.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string game_log(const std::string& started, int jumps) {
  std::string text = "<" + started + "> Log started on Game Build\n";
  for (int i = 0; i < jumps; ++i) {
    text += "<" + started + "> [Notice] <Jump Drive Requesting State Change> to Spooling " +
            std::to_string(i) + "\n";
    text +=
        "<" + started + "> [Notice] <SHUDEvent_OnNotification> nothing " + std::to_string(i) + "\n";
  }
  return text;
}

// What one import wrote: its batches per log, its answers and its last event.
struct ImportOutput {
  std::map<std::size_t, std::vector<json>> batches;  // by the log's index
  std::vector<json> answers;
  json summary;
  int progress_events = 0;
};

class HeadlessHistoryImport : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(backups);
    fs::create_directories(config_home / "com.ostrel.quorvane");
    std::ofstream(config_home / "com.ostrel.quorvane" / "config.json")
        << json{{"logPath", (live / "Game.log").string()}}.dump();
    std::ofstream(live / "Game.log") << game_log("2027-01-04T20:00:00.000Z", 1);
  }
  void TearDown() override {
    headless.reset();
    fs::remove_all(scratch);
  }

  void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Output up to the import's summary (and the answers to `answers_wanted` requests).
  ImportOutput read_import(std::size_t answers_wanted = 1) {
    ImportOutput out;
    while (out.summary.is_null() || out.answers.size() < answers_wanted) {
      const std::optional<std::string> line = headless->read_line(std::chrono::seconds(30));
      if (!line) {
        ADD_FAILURE() << "the import ended without a summary";
        break;
      }
      const json message = json::parse(*line);
      if (message.contains("id")) {
        out.answers.push_back(message);
      } else if (message["event"] == "history-lines") {
        out.batches[message["payload"]["log"].get<std::size_t>()].push_back(message["payload"]);
      } else if (message["event"] == "history-import") {
        if (message["payload"]["state"] == "progress") {
          ++out.progress_events;
        } else {
          out.summary = message["payload"];
        }
      }
    }
    return out;
  }

  fs::path scratch =
      fs::temp_directory_path() / ("quorvane-import-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path config_home = scratch / "config";
  fs::path live = scratch / "StarCitizen" / "LIVE";
  fs::path backups = live / "logbackups";
  std::optional<HeadlessProcess> headless;
};

TEST_F(HeadlessHistoryImport, BackupsBesideTheLogAreReadOnceEachAndWhatIsNoLogIsSkipped) {
  const std::string evening = game_log("2026-12-30T19:00:00.000Z", 40);
  put(backups / "Game Build(1) 30 Dec 26 (19 00 00).log", evening);
  put(backups / "Game Build(2) 31 Dec 26 (20 00 00).log", game_log("2026-12-31T20:00:00.000Z", 3));
  put(backups / "notes.txt", "not a log");
  std::string binary(100'000, '\0');
  binary.replace(0, 20, "<2026-12-29> started\n");
  put(backups / "crash.log", binary);
  // Too large to read; sparse, so it costs no room.
  std::ofstream(backups / "huge.log").close();
  fs::resize_file(backups / "huge.log", (std::uint64_t{1} << 30) + 1);

  headless.emplace(config_home);
  headless->send(R"({"id":1,"cmd":"history_import","args":{"lineTexts":null}})");
  ImportOutput first = read_import();
  EXPECT_EQ(first.answers.at(0), (json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(first.summary["state"], "done");
  EXPECT_EQ(first.summary["logs"], 2);
  EXPECT_EQ(first.summary["lines"], 81 + 7);
  std::map<std::string, std::string> skipped;
  for (const json& skip : first.summary["skipped"]) {
    skipped[fs::path(skip["path"].get<std::string>()).filename().string()] = skip["why"];
  }
  EXPECT_EQ(skipped, (std::map<std::string, std::string>{{"crash.log", "keine Textdatei"},
                                                         {"huge.log", "größer als 1 GiB"}}));
  EXPECT_GE(first.progress_events, 2);

  // Each log in order, under one fingerprint of its own, its lines with their
  // ends in the file, and a last batch without lines.
  ASSERT_EQ(first.batches.size(), 2u);
  std::set<std::string> fingerprints;
  for (const auto& [index, batches] : first.batches) {
    ASSERT_FALSE(batches.empty());
    const std::string fp = batches.front()["fp"];
    fingerprints.insert(fp);
    for (const json& batch : batches) {
      EXPECT_EQ(batch["fp"], fp);
      EXPECT_EQ(batch["logs"], 2);
      EXPECT_EQ(batch["channel"], "LIVE");
    }
    EXPECT_TRUE(batches.back()["last"].get<bool>());
    EXPECT_TRUE(batches.back()["lines"].empty());
  }
  EXPECT_EQ(fingerprints.size(), 2u);
  const json& lines = first.batches.at(1).front()["lines"];
  ASSERT_EQ(lines.size(), 81u);
  std::size_t end = 0;
  for (const json& line : lines) {
    const std::string text = line[1];
    end = evening.find('\n', end) + 1;
    EXPECT_EQ(line[0].get<std::size_t>(), end);
    EXPECT_EQ(evening.substr(end - text.size() - 1, text.size()), text);
  }

  // The page keeps what it made of a log; a second import reads neither again.
  const std::string fp = first.batches.at(1).front()["fp"];
  headless->send(
      json{{"id", 2},
           {"cmd", "history_keep"},
           {"args",
            {{"log", {{"fp", fp}, {"path", "p"}, {"channel", "LIVE"}}},
             {"events", {{{"rid", fp + ":10:jump"}, {"offset", 10}, {"type", "jump"}}}}}}}
          .dump());
  headless->send(R"({"id":3,"cmd":"history_import","args":{}})");
  ImportOutput second = read_import(2);
  EXPECT_EQ(second.answers.at(0)["ok"]["kept"], 1);
  EXPECT_TRUE(second.batches.empty());
  EXPECT_EQ(second.summary["state"], "done");
  std::multiset<std::string> why;
  for (const json& skip : second.summary["skipped"]) why.insert(skip["why"].get<std::string>());
  EXPECT_EQ(why.count("schon eingelesen"), 2u);

  headless->send(R"({"id":4,"cmd":"history_sessions","args":{}})");
  const json sessions = json::parse(headless->read_line().value())["ok"];
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["total"], 1);
}

TEST_F(HeadlessHistoryImport, PickedFileWithLineTextsSendsOnlyTheLinesThatHoldOne) {
  const std::string log = game_log("2026-12-30T19:00:00.000Z", 5);
  put(scratch / "picked.log", log);
  headless.emplace(config_home);
  headless->send(json{
      {"id", 1},
      {"cmd", "history_import"},
      {"args", {{"paths", {(scratch / "picked.log").string()}}, {"lineTexts", {"Jump Drive"}}}}}
                     .dump());
  ImportOutput out = read_import();
  ASSERT_EQ(out.batches.size(), 1u);
  const json& lines = out.batches.at(1).front()["lines"];
  ASSERT_EQ(lines.size(), 5u);
  for (const json& line : lines) {
    const std::string text = line[1];
    EXPECT_NE(text.find("Jump Drive"), std::string::npos);
    // Offsets are the lines' own ends in the file, as on the live path.
    EXPECT_EQ(log.substr(line[0].get<std::size_t>() - text.size() - 1, text.size() + 1),
              text + "\n");
  }
  EXPECT_EQ(out.summary["lines"], 11);  // every line read counts
  EXPECT_EQ(out.batches.at(1).front()["channel"], fs::path(scratch).filename().string());
}

// A reader that does not keep up holds the import at its first batches; the
// cancel then ends it before the other logs, and a new import may start.
TEST_F(HeadlessHistoryImport, CancelMidwayEndsTheImportAndAllowsAnother) {
  for (int i = 0; i < 20; ++i) {
    put(backups / ("Game Build " + std::to_string(100 + i) + ".log"),
        game_log("2026-12-" + std::to_string(10 + i) + "T19:00:00.000Z", 20'000));
  }
  headless.emplace(config_home);
  headless->send(R"({"id":1,"cmd":"history_import","args":{}})");
  headless->send(R"({"id":2,"cmd":"history_import","args":{}})");
  // Up to the first batch; then nothing is read for a while: the output pipe
  // fills and holds the import there.
  ImportOutput out;
  while (out.batches.empty()) {
    const json message = json::parse(headless->read_line().value_or("{}"));
    if (message.contains("id")) out.answers.push_back(message);
    if (message.value("event", "") == "history-lines") out.batches[1].push_back(message);
    ASSERT_FALSE(message.empty()) << "no batch came";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  headless->send(R"({"id":3,"cmd":"history_import_cancel","args":{}})");
  ImportOutput rest = read_import(3 - out.answers.size());
  out.answers.insert(out.answers.end(), rest.answers.begin(), rest.answers.end());
  out.summary = rest.summary;
  out.batches.insert(rest.batches.begin(), rest.batches.end());
  EXPECT_EQ(out.answers.at(0)["ok"], nullptr);
  EXPECT_EQ(out.answers.at(1)["err"], "Es werden schon alte Logs eingelesen.");
  EXPECT_EQ(out.answers.at(2)["ok"], nullptr);
  EXPECT_EQ(out.summary["state"], "cancelled");
  EXPECT_EQ(out.summary["logs"], 20);
  EXPECT_LT(out.batches.size(), 20u);

  headless->send(R"({"id":4,"cmd":"history_import","args":{"paths":[]}})");
  const ImportOutput again = read_import();
  EXPECT_EQ(again.answers.at(0)["ok"], nullptr);
  EXPECT_EQ(again.summary["state"], "done");
}

// The export end to end through the real store: the save dialog's answer
// given beforehand, the CSV written there and nowhere else.
TEST_F(HeadlessHistoryImport, ExportWritesTheSessionsEventsWhereTheSaveDialogChose) {
  const fs::path chosen = scratch / "logbuch.csv";
  headless.emplace(config_home, std::vector<std::string>{"--save-dialog-answer", chosen.string()});
  // One request a line.
  headless->send(json{
      {"id", 1},
      {"cmd", "history_keep"},
      {"args",
       {{"log", {{"fp", "00aa"}}},
        {"events",
         {{{"rid", "00aa:20:loot"},
           {"offset", 20},
           {"type", "loot"},
           {"time", 1767560130123},
           {"player", "Kestrel"},
           {"loc", "Area18"},
           {"detail", "Kiste, \"Gold\""}},
          {{"rid", "00aa:10:spawn"}, {"offset", 10}, {"type", "spawn"}, {"player", "Kestrel"}}}}}}}
                     .dump());
  headless->send(R"({"id":2,"cmd":"history_export","args":{"fp":"00aa","path":")" +
                 chosen.string() + R"("}})");
  std::map<int, json> answers;
  const auto answer = [&] {
    const json message = json::parse(headless->read_line().value_or("{}"));
    EXPECT_TRUE(message.contains("id")) << message;
    answers[message.value("id", 0)] = message;
  };
  // Before the dialog: a dialog runs at once, ahead of the history's worker.
  answer();
  answer();
  headless->send(R"({"id":3,"cmd":"dialog.save","args":{"defaultPath":"logbuch.csv"}})");
  headless->send(R"({"id":4,"cmd":"history_export","args":{"fp":"00aa","path":")" +
                 chosen.string() + R"("}})");
  answer();
  answer();
  EXPECT_EQ(answers[1]["ok"]["kept"], 2);
  EXPECT_TRUE(answers[2].contains("err"));
  EXPECT_EQ(answers[3]["ok"], chosen.string());
  EXPECT_EQ(answers[4]["ok"]["written"], 2);
  std::ifstream file(chosen, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(csv,
            "time,type,player,loc,detail\r\n"
            ",spawn,Kestrel,,\r\n"
            "2026-01-04T20:55:30.123Z,loot,Kestrel,Area18,\"Kiste, \"\"Gold\"\"\"\r\n");
}

}  // namespace
}  // namespace quorvane
