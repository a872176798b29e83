// quorvane-headless on a Linux machine whose game runs under Wine: no logPath is
// saved, and the log is found inside the prefix the community helper script
// remembers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "headless_process.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(HeadlessWinePrefix, StartWatcherFindsTheLogInAHelperScriptPrefixAndStreamsIt) {
  // The process id keeps test runs that overlap on one machine out of each other's folders.
  const fs::path scratch =
      fs::temp_directory_path() / ("quorvane-wine-process-" + std::to_string(::getpid()));
  const fs::path home = scratch / "home";
  const fs::path config_home = home / ".config";
  const fs::path prefix = scratch / "prefixes" / "star-citizen";
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(prefix / "drive_c" / "users");
  // The link target is relative to dosdevices, so c: resolves to drive_c of this same prefix.
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  const fs::path live =
      prefix / "drive_c" / "Program Files" / "Roberts Space Industries" / "StarCitizen" / "LIVE";
  fs::create_directories(live);
  // The temporary stream closes at the end of the statement, so both lines are on disk before the
  // child starts.
  std::ofstream(live / "Game.log", std::ios::binary)
      << "<2026-06-14T19:22:01.123Z> Handle[Kestrel_Vos]\n<2026-06-14T19:22:02.000Z> second\n";
  fs::create_directories(config_home / "starcitizen-lug");
  std::ofstream(config_home / "starcitizen-lug" / "winedir.conf") << prefix.string() << "\n";

  // The child inherits this environment: a user with nothing but the prefix.
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("WINEPREFIX");
  HeadlessProcess headless(config_home);
  headless.send(R"({"id":1,"cmd":"start_watcher","args":{}})");
  std::optional<nlohmann::json> answer;
  std::vector<std::string> lines;
  // The answer and the log-line events may come in either order, so the loop runs until it holds
  // the answer and two lines. When read_line yields nothing it stops, and the comparisons at the
  // end fail instead of the test hanging.
  while (!answer || lines.size() < 2) {
    const std::optional<std::string> output = headless.read_line(std::chrono::seconds(10));
    if (!output) break;
    const nlohmann::json message = nlohmann::json::parse(*output);
    if (message.value("event", "") == "log-line") {
      lines.push_back(message["payload"]);
    } else {
      answer = message;
    }
  }
  // The child is expected to end by itself once its input closes. The folder is removed after
  // that, because the child reads the log inside it.
  headless.close_input();
  EXPECT_EQ(headless.wait_for_exit(), 0);
  fs::remove_all(scratch);

  // An empty optional is unequal to any JSON value, so a missing answer fails here without being
  // dereferenced.
  EXPECT_EQ(answer, (nlohmann::json{{"id", 1}, {"ok", true}}));
  EXPECT_EQ(lines, (std::vector<std::string>{"<2026-06-14T19:22:01.123Z> Handle[Kestrel_Vos]",
                                             "<2026-06-14T19:22:02.000Z> second"}));
}

}  // namespace
}  // namespace quorvane
