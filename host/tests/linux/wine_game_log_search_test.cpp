/*
 * Checks where the Wine variant of game_log_search finds Game.log, using real files and links in a
 * temporary home. Each test lays out prefixes, launcher logs or helper script settings there, runs
 * the search with a made-up environment and compares the path it follows. Where several logs
 * exist, the expected one shows which source or channel comes first. The fixture empties the home
 * before and after each test, so no test sees another's files.
 */
#include "core/game_log_search.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/platform.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The variables of a made-up user; the login name is the real one, from the
// password database.
class MadeUpVariables : public Environment {
 public:
  explicit MadeUpVariables(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}

  // A name not in the map counts as unset and is not looked up in the real environment, so a
  // WINEPREFIX or HOME of whoever runs the tests cannot change a result.
  std::optional<std::string> variable(const std::string& name) override {
    const auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> login_name() override { return real_->login_name(); }

 private:
  std::map<std::string, std::string> variables_;
  std::unique_ptr<Environment> real_ = make_environment();
};

class WineGameLogSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders of different tests apart; what an aborted run left under
    // the same name is removed before use.
    home_ = fs::temp_directory_path() /
            ("quorvane-wine-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  // A prefix as Wine lays it out: drive_c with the user folders and dosdevices
  // holding one link per drive.
  fs::path make_prefix(const fs::path& prefix) {
    fs::create_directories(prefix / "drive_c" / "users");
    fs::create_directories(prefix / "dosdevices");
    // The target is relative to dosdevices itself, so c: leads to the drive_c beside it.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    return prefix;
  }

  // Creates missing parent folders and returns the path, so a test can write a log and keep the
  // expected result in one step. The stream is a temporary and closes with its statement, so the
  // search finds the text complete.
  static fs::path write(const fs::path& file, const std::string& text = "line\n") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  std::optional<std::string> search(std::map<std::string, std::string> environment = {},
                                    std::optional<std::string> configured = std::nullopt) {
    // emplace leaves an existing key alone, so a test that passes its own HOME or USER keeps it.
    // The default "pilot" matches the users/pilot folders that some tests create.
    environment.emplace("HOME", home_.string());
    environment.emplace("USER", "pilot");
    MadeUpVariables variables(std::move(environment));
    return game_log_search(GameRuntime::wine, *files_, variables)(configured).followed;
  }

  // Logs below this folder are found without a launcher log or a helper script setting naming it,
  // as the tests that write nothing else show.
  fs::path install_folder(const fs::path& prefix) {
    return prefix / "drive_c" / "Program Files" / "Roberts Space Industries" / "StarCitizen";
  }

  fs::path home_;
  std::unique_ptr<FileSystem> files_ = make_file_system();
};

TEST_F(WineGameLogSearch, FindsLiveBeforePtuInThePrefixTheHelperScriptRemembers) {
  const fs::path prefix = make_prefix(home_ / "lug" / "star-citizen");
  // The line break after the path must not become part of the folder's name; the next test writes
  // this file without one.
  write(home_ / ".config" / "starcitizen-lug" / "winedir.conf", prefix.string() + "\n");
  const fs::path live = write(install_folder(prefix) / "LIVE" / "Game.log");
  write(install_folder(prefix) / "PTU" / "Game.log");

  EXPECT_EQ(search(), live.string());
}

// The game folder holds only a PTU log while the usual install folder has a LIVE one. PTU must win
// here, so the order of the folders counts before the order of the channels.
TEST_F(WineGameLogSearch, TriesTheHelperScriptsGameFolderBeforeTheLauncherLogs) {
  const fs::path prefix = make_prefix(home_ / "lug" / "sc");
  const fs::path game = prefix / "drive_c" / "Spiele" / "StarCitizen";
  write(home_ / ".config" / "starcitizen-lug" / "winedir.conf", prefix.string());
  write(home_ / ".config" / "starcitizen-lug" / "gamedir.conf", game.string() + "\n");
  const fs::path ptu = write(game / "PTU" / "Game.log");
  write(install_folder(prefix) / "LIVE" / "Game.log");

  EXPECT_EQ(search(), ptu.string());
}

TEST_F(WineGameLogSearch, FindsAProtonPrefixThroughSteamusersLauncherLog) {
  const fs::path prefix = make_prefix(home_ / ".local" / "share" / "Steam" / "steamapps" /
                                      "compatdata" / "4242" / "pfx");
  // The file holds doubled backslashes, as in JSON text. The logged path ends in LIVE\Bin64, yet
  // the log to find lies in LIVE, one folder up.
  write(prefix / "drive_c" / "users" / "steamuser" / "AppData" / "Roaming" / "rsilauncher" /
            "logs" / "log.log",
        "[info] Launching \"C:\\\\Spiele\\\\RSI\\\\StarCitizen\\\\LIVE\\\\Bin64\"\n");
  const fs::path live =
      write(prefix / "drive_c" / "Spiele" / "RSI" / "StarCitizen" / "LIVE" / "Game.log");

  EXPECT_EQ(search(), live.string());
}

TEST_F(WineGameLogSearch, FindsTheLauncherLogOfThePasswordDatabasesUserWithoutUserOrLogname) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  const fs::path prefix = make_prefix(home_ / ".wine");
  write(prefix / "drive_c" / "users" / entry->pw_name / "AppData" / "Roaming" / "rsilauncher" /
            "log.log",
        "{\"installDir\":\"C:\\\\Spiele\\\\StarCitizen\"}\n");
  const fs::path live = write(prefix / "drive_c" / "Spiele" / "StarCitizen" / "LIVE" / "Game.log");

  // search() would add USER, so the variables are built by hand with HOME alone. The name of the
  // users folder can then come only from login_name().
  MadeUpVariables variables({{"HOME", home_.string()}});
  EXPECT_EQ(game_log_search(GameRuntime::wine, *files_, variables)(std::nullopt).followed,
            live.string());
}

TEST_F(WineGameLogSearch, ResolvesAnInstallOnDriveDThroughDosdevices) {
  const fs::path prefix = make_prefix(home_ / "Games" / "star-citizen");
  const fs::path games_disk = home_ / "disk-d";
  fs::create_directories(games_disk);
  // D:\RSI Games\StarCitizen must become disk-d/RSI Games/StarCitizen. The expected path names the
  // link's target, not dosdevices/d:.
  fs::create_directory_symlink(games_disk, prefix / "dosdevices" / "d:");
  write(prefix / "drive_c" / "users" / "pilot" / "AppData" / "Roaming" / "rsilauncher" / "log.log",
        "{\"installDir\":\"D:\\\\RSI Games\\\\StarCitizen\"}\n");
  const fs::path live = write(games_disk / "RSI Games" / "StarCitizen" / "LIVE" / "Game.log");

  EXPECT_EQ(search(), live.string());
}

// Every folder and the file are in lower case on disk, and the result must carry that spelling,
// since a Linux file system usually tells the two apart.
TEST_F(WineGameLogSearch, MatchesNamesThatDifferOnlyInCase) {
  const fs::path prefix = make_prefix(home_ / ".wine");
  const fs::path log = write(prefix / "drive_c" / "program files" / "roberts space industries" /
                             "starcitizen" / "live" / "game.log");

  EXPECT_EQ(search(), log.string());
}

TEST_F(WineGameLogSearch, PassesOverABrokenDriveLinkAndAPrefixThatIsNotThere) {
  const fs::path broken = home_ / "broken";
  fs::create_directories(broken / "dosdevices");
  fs::create_directory_symlink(home_ / "nowhere", broken / "dosdevices" / "c:");
  // This log does exist under drive_c, but c: points to a missing folder. The link decides, so the
  // search must go on to the HOTFIX log in .wine.
  write(install_folder(broken) / "LIVE" / "Game.log");
  const fs::path prefix = make_prefix(home_ / ".wine");
  const fs::path log = write(install_folder(prefix) / "HOTFIX" / "Game.log");

  EXPECT_EQ(search({{"WINEPREFIX", (home_ / "nothing-here").string()}}), log.string());
  EXPECT_EQ(search({{"WINEPREFIX", broken.string()}}), log.string());
}

TEST_F(WineGameLogSearch, WineprefixComesFirstAndAPrefixWithoutDosdevicesUsesDriveC) {
  // No make_prefix here: the folder has only drive_c, which has to serve as C: when there are no
  // links.
  const fs::path chosen = home_ / "custom";
  const fs::path chosen_log = write(install_folder(chosen) / "PTU" / "Game.log");
  const fs::path other = make_prefix(home_ / ".wine");
  write(install_folder(other) / "LIVE" / "Game.log");

  EXPECT_EQ(search({{"WINEPREFIX", chosen.string()}}), chosen_log.string());
}

TEST_F(WineGameLogSearch, AConfiguredPathMayBeALinuxPathOrAWindowsPathInAPrefix) {
  const fs::path prefix = make_prefix(home_ / ".wine");
  // A log the search would find by itself; both configured paths must win over it.
  write(install_folder(prefix) / "LIVE" / "Game.log");
  const fs::path elsewhere = write(home_ / "logs" / "anything.txt");
  const fs::path in_prefix = write(prefix / "drive_c" / "Logs" / "Game.log");

  EXPECT_EQ(search({}, elsewhere.string()), elsewhere.string());
  // On disk the folder is Logs and the file Game.log, so a configured Windows path is matched
  // without regard to case too.
  EXPECT_EQ(search({}, "C:\\logs\\game.log"), in_prefix.string());
}

// Counted as plain text from dosdevices/c:, three steps up pass dosdevices and .wine and end in
// the home folder, where the decoy lies. Stopping at the root gives drive_c/Spiele instead.
TEST_F(WineGameLogSearch, DotDotInALauncherLogStopsAtTheDrivesRoot) {
  const fs::path prefix = make_prefix(home_ / ".wine");
  write(prefix / "drive_c" / "users" / "pilot" / "AppData" / "Roaming" / "rsilauncher" / "log.log",
        "[info] Launching \"C:\\\\..\\\\..\\\\..\\\\Spiele\\\\StarCitizen\\\\LIVE\\\\Bin64\"\n");
  // Where the dots would lead if they could leave the drive.
  write(home_ / "Spiele" / "StarCitizen" / "LIVE" / "Game.log");
  const fs::path on_drive =
      write(prefix / "drive_c" / "Spiele" / "StarCitizen" / "LIVE" / "Game.log");

  EXPECT_EQ(search(), on_drive.string());
}

TEST_F(WineGameLogSearch, FindsNothingWithoutAnyPrefix) { EXPECT_EQ(search(), std::nullopt); }

}  // namespace
}  // namespace quorvane
