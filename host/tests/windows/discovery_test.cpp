// Discovery over real folders on the C: drive and in the roaming application data
// folder (the "APPDATA" variable), with Windows paths as the game writes them.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/game_log_search.h"
#include "platform/platform.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::remove_tree;
using testing::write_file;

// The log the search on Windows follows.
std::optional<std::string> followed(ReadableFileSystem& files, Environment& environment,
                                    const std::optional<std::string>& configured) {
  // Builds a new search on each call, so two expectations in one test share no search object.
  return game_log_search(GameRuntime::windows, files, environment)(configured).followed;
}

void create_file_with_folders(FileSystem& files, const std::string& path) {
  // Cuts at the last backslash: "C:\RSI\StarCitizen\LIVE\Game.log" gives
  // "C:\RSI\StarCitizen\LIVE". A path with forward slashes only would be taken whole and become a
  // folder.
  files.create_directories(path.substr(0, path.rfind('\\')));
  write_file(path, "<Init> log\n");
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appdata = *environment->variable("APPDATA");
    // Clears what an aborted run left behind. It has to follow the assignment above, because
    // TearDown builds the launcher folder's path from `appdata`.
    TearDown();
  }
  void TearDown() override {
    // Every root a test creates under C: must be listed here, or its logs stay on the drive and
    // can be found by the next test.
    for (const char* root : {"C:\\Games", "C:\\Spiele \xc3\x9c", "C:\\RSI"}) remove_tree(root);
    remove_tree(appdata + "\\rsilauncher");
  }

  std::unique_ptr<FileSystem> files = make_file_system();
  std::unique_ptr<Environment> environment = make_environment();
  std::string appdata;
};

// The PTU log in the nested StarCitizen folder must win although two other install folders hold a
// LIVE log.
TEST_F(DiscoveryTest, FixedLocationsPreferInstallFolderOrderOverChannelOrder) {
  create_file_with_folders(*files, "C:\\Games\\StarCitizen\\LIVE\\Game.log");
  create_file_with_folders(*files, "C:\\Games\\StarCitizen\\StarCitizen\\PTU\\Game.log");
  create_file_with_folders(*files, "C:\\RSI\\StarCitizen\\LIVE\\Game.log");

  EXPECT_EQ(followed(*files, *environment, std::nullopt),
            "C:\\Games\\StarCitizen\\StarCitizen\\PTU\\Game.log");
}

TEST_F(DiscoveryTest, NothingInstalledFindsNothing) {
  EXPECT_EQ(followed(*files, *environment, std::nullopt), std::nullopt);
}

// The LIVE log under C:\Games is the decoy: the folder named by the launcher must win over a fixed
// location.
TEST_F(DiscoveryTest, LauncherLogNamesAnInstallFolderWithNonAsciiLetters) {
  create_file_with_folders(*files, "C:\\Games\\StarCitizen\\LIVE\\Game.log");
  const std::string install = "C:\\Spiele \xc3\x9c\\Roberts Space Industries\\StarCitizen";
  create_file_with_folders(*files, install + "\\PTU\\Game.log");
  files->create_directories(appdata + "\\rsilauncher\\logs");
  // The log line holds JSON, which doubles each backslash, hence four in the C++ literal.
  write_file(appdata + "\\rsilauncher\\logs\\launcher.log",
             "[info] Launching {\"installDir\":\"C:\\\\Spiele \xc3\x9c\\\\Roberts Space "
             "Industries\\\\StarCitizen\",\"channel\":\"PTU\"}\r\n");

  EXPECT_EQ(followed(*files, *environment, std::nullopt), install + "\\PTU\\Game.log");
}

TEST_F(DiscoveryTest, ConfiguredFileWinsAndAConfiguredFolderIsPassedOver) {
  create_file_with_folders(*files, "C:\\Games\\StarCitizen\\LIVE\\Game.log");
  create_file_with_folders(*files, "C:\\Spiele \xc3\x9c\\mein.log");

  EXPECT_EQ(followed(*files, *environment, "C:\\Spiele \xc3\x9c\\mein.log"),
            "C:\\Spiele \xc3\x9c\\mein.log");
  // This folder exists, since mein.log was created in it, so it is passed over for being a folder
  // and not for being missing.
  EXPECT_EQ(followed(*files, *environment, "C:\\Spiele \xc3\x9c"),
            "C:\\Games\\StarCitizen\\LIVE\\Game.log");
  EXPECT_EQ(followed(*files, *environment, ""), "C:\\Games\\StarCitizen\\LIVE\\Game.log");
}

}  // namespace
}  // namespace quorvane
