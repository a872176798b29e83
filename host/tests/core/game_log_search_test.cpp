/*
 * Checks how the Windows search picks the game log to follow: a configured file first, then
 * install folders named in the launcher's own logs, then a fixed list of folders across drives.
 * Tests set up an in-memory file system and a fake environment, run the search through one helper
 * and compare the path chosen, and in some cases the sequence of file tests the search made. The
 * last part feeds single texts to the scanner that finds an install folder in a launcher log. No
 * real disk or environment variable is read, so the paths need not exist on the machine.
 */
#include "core/game_log_search.h"

#include <gtest/gtest.h>

#include "fake_environment.h"
#include "in_memory_file_system.h"

namespace quorvane {
namespace {

using testing::FakeEnvironment;
using testing::InMemoryFileSystem;

// The log the search on Windows follows.
std::optional<std::string> followed(ReadableFileSystem& files, Environment& environment,
                                    const std::optional<std::string>& configured) {
  // The first call binds the runtime, files and environment and returns a callable; the second
  // call runs it with the configured path. Each use is therefore a fresh search, and its file
  // tests add to those already recorded in the file system.
  return game_log_search(GameRuntime::windows, files, environment)(configured).followed;
}

// These stand at namespace scope in this order because launcher is built from roaming during
// initialization.
const std::string roaming = R"(C:\Users\pilot\AppData\Roaming)";
const std::string launcher = roaming + R"(\rsilauncher)";
// The fixed location tested first, so a log here comes ahead of the other fixed locations unless
// one of those was written clearly later.
const std::string first_fixed_log =
    R"(C:\Program Files\Roberts Space Industries\StarCitizen\LIVE\Game.log)";

// The fixture is built anew for each test, so files, variables and recorded file tests start
// empty. Within one test they accumulate, which matters where a test searches more than once.
class GameLogDiscovery : public ::testing::Test {
 protected:
  // Sets APPDATA and the two folder listings only. The launcher logs have no content until a test
  // adds them with add_file, and the listing order given here is the order the search sees.
  void with_launcher_folder(std::vector<std::string> logs_listing = {}) {
    environment.variables["APPDATA"] = roaming;
    files.add_directory(launcher, {"log.log", "logs"});
    files.add_directory(launcher + R"(\logs)", std::move(logs_listing));
  }

  InMemoryFileSystem files{'\\'};
  FakeEnvironment environment;
};

// All sources hold a log here, so the result shows precedence and not mere availability. The
// configured file is called copy.txt: a configured path need not be named Game.log.
TEST_F(GameLogDiscovery, ConfiguredFileWinsOverEveryOtherSource) {
  with_launcher_folder();
  files.add_file(launcher + R"(\log.log)", R"("C:\\Games\\StarCitizen")");
  files.add_file(R"(C:\Games\StarCitizen\LIVE\Game.log)");
  files.add_file(first_fixed_log);
  files.add_file(R"(I:\logs\copy.txt)");

  EXPECT_EQ(followed(files, environment, R"(I:\logs\copy.txt)"), R"(I:\logs\copy.txt)");
}

// A folder, a path that does not exist and an empty path are each ignored without an error, and
// the search goes on as if nothing had been configured.
TEST_F(GameLogDiscovery, ConfiguredPathThatIsNoFileIsPassedOverToLauncherLogs) {
  with_launcher_folder();
  files.add_file(launcher + R"(\log.log)", "\"D:\\Spiele\\StarCitizen\"");
  files.add_file(R"(D:\Spiele\StarCitizen\LIVE\Game.log)");
  files.add_directory(R"(D:\a folder)");
  for (const std::string configured : {R"(D:\a folder)", R"(D:\missing\Game.log)", ""}) {
    EXPECT_EQ(followed(files, environment, configured), R"(D:\Spiele\StarCitizen\LIVE\Game.log)")
        << configured;
  }
}

// The launcher log holds JSON text, so its backslashes are doubled; the scanner has to reduce them
// to single ones before the path matches a file. PTU is added before LIVE to show that the channel
// order decides, not the order of creation.
TEST_F(GameLogDiscovery, QuotedPathWithDoubledBackslashesTriesLiveBeforePtu) {
  with_launcher_folder();
  files.add_file(launcher + R"(\log.log)",
                 "[2024-01-01] info: {\"libraryFolder\":\"C:\\\\Program Files\\\\Roberts Space "
                 "Industries\\\\StarCitizen\\\\LIVE\"}\n");
  const std::string install = R"(C:\Program Files\Roberts Space Industries\StarCitizen)";
  files.add_file(install + R"(\PTU\Game.log)");
  files.add_file(install + R"(\LIVE\Game.log)");

  EXPECT_EQ(followed(files, environment, std::nullopt), install + R"(\LIVE\Game.log)");
  // Found through the launcher log, channel by channel; the fixed list, which
  // holds the same folder, adds them no second time.
  EXPECT_EQ(
      find_game_logs(files, environment),
      (std::vector<std::string>{install + R"(\LIVE\Game.log)", install + R"(\PTU\Game.log)"}));
}

// The game writes one channel's log at a time. Logs written within a few
// minutes of each other leave the choice to the order; one written clearly
// later is the one the game writes. A configured file is followed whatever
// the times say.
TEST_F(GameLogDiscovery, LogWrittenClearlyLaterWinsOverTheOrder) {
  // This folder is on the fixed list, so the logs are found without a launcher folder. The cases
  // bracket the margin: 4 minutes later still leaves LIVE in front, 6 minutes later moves to PTU.
  // With PTU at 10 and HOTFIX at 12, both clearly beat LIVE but lie 2 minutes apart, so the order
  // between them gives PTU; with HOTFIX at 20 the gap is 10 and HOTFIX wins.
  const std::string install = R"(C:\Program Files\Roberts Space Industries\StarCitizen)";
  const std::int64_t evening = 1'800'000'000'000;
  const std::int64_t minute = 60'000;
  const struct {
    const char* name;
    std::int64_t live_written;
    std::int64_t ptu_written;
    std::int64_t hotfix_written;
    std::string found;
  } cases[] = {
      {"written together", evening, evening + 4 * minute, evening, install + R"(\LIVE\Game.log)"},
      {"PTU clearly later", evening, evening + 6 * minute, evening, install + R"(\PTU\Game.log)"},
      {"PTU and HOTFIX later, together", evening, evening + 10 * minute, evening + 12 * minute,
       install + R"(\PTU\Game.log)"},
      {"HOTFIX clearly latest", evening, evening + 10 * minute, evening + 20 * minute,
       install + R"(\HOTFIX\Game.log)"},
  };
  // The files stay from one round to the next, so each round must set all three times again, or a
  // case would run with times of the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files.add_file(install + R"(\LIVE\Game.log)");
    files.add_file(install + R"(\PTU\Game.log)");
    files.add_file(install + R"(\HOTFIX\Game.log)");
    files.add_file(R"(D:\old.log)");
    files.set_written(install + R"(\LIVE\Game.log)", c.live_written);
    files.set_written(install + R"(\PTU\Game.log)", c.ptu_written);
    files.set_written(install + R"(\HOTFIX\Game.log)", c.hotfix_written);
    EXPECT_EQ(followed(files, environment, std::nullopt), c.found);
    EXPECT_EQ(followed(files, environment, R"(D:\old.log)"), R"(D:\old.log)");
    // With a configured file in use, the list of found logs stays empty, although three channel
    // logs exist at that moment.
    EXPECT_EQ(game_log_search(GameRuntime::windows, files, environment)(R"(D:\old.log)").found,
              std::vector<std::string>{});
  }
}

// Only HOTFIX holds a log, the last of the five channels, so the recorded tests must show all five
// in their order.
TEST_F(GameLogDiscovery, ChannelsAreTriedInOrderUntilOneHoldsTheLog) {
  with_launcher_folder();
  files.add_file(launcher + R"(\log.log)", "\"E:\\\\SC\\\\StarCitizen\"");
  files.add_file(R"(E:\SC\StarCitizen\HOTFIX\Game.log)");

  EXPECT_EQ(followed(files, environment, std::nullopt), R"(E:\SC\StarCitizen\HOTFIX\Game.log)");
  // Read after a single search, since a second one would append its own tests. The first two
  // entries are skipped and the next five, indexes 2 to 6, are the channels.
  const std::vector<std::string> all_tested = files.file_tests();
  // Behind "log.log" and "logs", the channels of the install folder it names.
  const std::vector<std::string> tested(all_tested.begin() + 2, all_tested.begin() + 7);
  EXPECT_EQ(tested,
            (std::vector<std::string>{
                R"(E:\SC\StarCitizen\LIVE\Game.log)", R"(E:\SC\StarCitizen\PTU\Game.log)",
                R"(E:\SC\StarCitizen\EPTU\Game.log)", R"(E:\SC\StarCitizen\TECH-PREVIEW\Game.log)",
                R"(E:\SC\StarCitizen\HOTFIX\Game.log)"}));
}

// The folder named in log.log holds no channel log, so the search moves on to the logs folder.
// Sorting by name would give E:\A from a.log and reading notes.txt could give F:\Notes. The result
// is a PTU log although a.log leads to a LIVE one: the order of launcher logs comes before the
// order of channels.
TEST_F(GameLogDiscovery, LauncherLogWithoutChannelLogFallsToNextLauncherLog) {
  with_launcher_folder({"b.log", "notes.txt", "a.log"});
  files.add_file(launcher + R"(\log.log)", "\"C:\\Nowhere\\StarCitizen\"");
  files.add_file(launcher + R"(\logs\notes.txt)", "\"F:\\Notes\\StarCitizen\"");
  files.add_file(launcher + R"(\logs\b.log)", "\"D:\\B\\StarCitizen\"");
  files.add_file(launcher + R"(\logs\a.log)", "\"E:\\A\\StarCitizen\"");
  files.add_file(R"(F:\Notes\StarCitizen\LIVE\Game.log)");
  files.add_file(R"(E:\A\StarCitizen\LIVE\Game.log)");
  files.add_file(R"(D:\B\StarCitizen\PTU\Game.log)");

  // Listing order, not name order; only ".log" files are read.
  EXPECT_EQ(followed(files, environment, std::nullopt), R"(D:\B\StarCitizen\PTU\Game.log)");
}

// Each name leads to an install folder of its own, so the path found tells which launcher log was
// read. The one accepted name is listed last; if an earlier one were read too, its folder would
// win. So the match is case-sensitive, needs the extension at the very end and rejects a bare
// ".log".
TEST_F(GameLogDiscovery, OnlyNamesWithTheExtensionLogAreLauncherLogs) {
  const std::vector<std::string> names = {".log", "x.LOG", "x.log.bak", "logfile", "x.log"};
  with_launcher_folder(names);
  for (const std::string& name : names) {
    const std::string install = R"(D:\)" + name + R"(\StarCitizen)";
    files.add_file(launcher + R"(\logs\)" + name, "\"" + install + "\"");
    files.add_file(install + R"(\LIVE\Game.log)");
  }
  EXPECT_EQ(followed(files, environment, std::nullopt), R"(D:\x.log\StarCitizen\LIVE\Game.log)");
}

// The byte FF cannot occur in UTF-8. It stands behind a complete, valid path, so the result shows
// that one bad byte discards the whole launcher log and not just the rest of the line.
TEST_F(GameLogDiscovery, LauncherLogThatIsNotUtf8IsSkipped) {
  with_launcher_folder();
  files.add_file(launcher + R"(\log.log)", "\"C:\\Spiele\\StarCitizen\" \xFF\n");
  files.add_file(R"(C:\Spiele\StarCitizen\LIVE\Game.log)");
  files.add_file(R"(H:\StarCitizen\PTU\Game.log)");

  EXPECT_EQ(followed(files, environment, std::nullopt), R"(H:\StarCitizen\PTU\Game.log)");
}

// Neither launcher log leads to a game log: one names no folder, the other a folder without logs.
// The search then falls through to the fixed list instead of giving up.
TEST_F(GameLogDiscovery, LauncherLogsWithoutAnyLogFallBackToFixedLocations) {
  with_launcher_folder({"old.log"});
  files.add_file(launcher + R"(\log.log)", "nothing here\n");
  files.add_file(launcher + R"(\logs\old.log)", "\"C:\\Gone\\StarCitizen\"");
  files.add_file(R"(G:\RSI\StarCitizen\EPTU\Game.log)");

  EXPECT_EQ(followed(files, environment, std::nullopt), R"(G:\RSI\StarCitizen\EPTU\Game.log)");
}

// The earlier install folder wins with PTU over a later folder with LIVE: the search finishes the
// channels of one folder before it takes the next.
TEST_F(GameLogDiscovery, InstallFolderOrderComesBeforeChannelOrder) {
  files.add_file(R"(C:\Games\StarCitizen\LIVE\Game.log)");
  files.add_file(R"(C:\Program Files\Roberts Space Industries\StarCitizen\PTU\Game.log)");

  EXPECT_EQ(followed(files, environment, std::nullopt),
            R"(C:\Program Files\Roberts Space Industries\StarCitizen\PTU\Game.log)");
}

// The last channel of a late folder on C: beats the first channel of an early folder on D:, so the
// nesting is drive, then folder, then channel. Changing it changes which log wins when the times
// do not decide.
TEST_F(GameLogDiscovery, DriveIsTheOutermostLoop) {
  files.add_file(R"(C:\RSI\StarCitizen\HOTFIX\Game.log)");
  files.add_file(R"(D:\Program Files\Roberts Space Industries\StarCitizen\LIVE\Game.log)");

  EXPECT_EQ(followed(files, environment, std::nullopt), R"(C:\RSI\StarCitizen\HOTFIX\Game.log)");
}

// APPDATA without a launcher folder behaves like no APPDATA and costs no extra file test.
TEST_F(GameLogDiscovery, WithoutLauncherFolderGoesStraightToFixedLocations) {
  files.add_file(first_fixed_log);
  for (const bool with_appdata : {false, true}) {
    if (with_appdata) environment.variables["APPDATA"] = roaming;
    EXPECT_EQ(followed(files, environment, R"(C:\configured.log)"), first_fixed_log);
  }
  // The configured path, then the fixed locations, each time.
  const std::vector<std::string> tested = files.file_tests();
  // Each search makes 241 tests: one for the configured path, which is no file, and 240 for the
  // fixed list. The first fixed location holds a log, yet the rest are still tested, as a later
  // one might have been written more recently. The second search thus begins at index 241.
  ASSERT_EQ(tested.size(), 2 * 241u);
  EXPECT_EQ(std::vector<std::string>(tested.begin(), tested.begin() + 2),
            (std::vector<std::string>{R"(C:\configured.log)", first_fixed_log}));
  EXPECT_EQ(std::vector<std::string>(tested.begin() + 241, tested.begin() + 243),
            (std::vector<std::string>{R"(C:\configured.log)", first_fixed_log}));
}

// The only log lies on drive I:, beyond the last drive searched, so the full list is walked in
// vain. The count pins its length, the front and back entries pin its two ends.
TEST_F(GameLogDiscovery, NothingFoundAfterAtMost240FixedTests) {
  files.add_file(R"(I:\Program Files\Roberts Space Industries\StarCitizen\LIVE\Game.log)");

  EXPECT_EQ(followed(files, environment, std::nullopt), std::nullopt);
  ASSERT_EQ(files.file_tests().size(), 240u);
  EXPECT_EQ(files.file_tests().front(), first_fixed_log);
  EXPECT_EQ(files.file_tests().back(), R"(H:\RSI\StarCitizen\HOTFIX\Game.log)");
}

// One text for the scanner and what it must find; expected is nullopt where no folder counts. The
// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct InstallFolderCase {
  const char* name;
  std::string text;
  std::optional<std::string> expected;
};

class InstallFolderScan : public ::testing::TestWithParam<InstallFolderCase> {};

// A candidate runs from the nearest double quote, tab or line break up to the folder name, and
// counts only if a fitting character or the end of the text follows the name. Of several that
// count, the last is returned.
TEST_P(InstallFolderScan, FindsTheLastValidCandidate) {
  EXPECT_EQ(find_install_folder(GetParam().text), GetParam().expected);
}

const std::string games = R"(C:\Games\StarCitizen)";

// A space does not start a candidate: in "[info] Launching C:\Games\StarCitizen" it begins at
// "[info]", so no drive letter leads and nothing is found. Trimming precedes the removal of equals
// signs, so "= C:" leaves a blank in front and fails, while "==C:" passes. Backslash pairs
// collapse once: three become two. In StarCitizenStarCitizen the first occurrence is followed by a
// letter, and the search goes on to the second, which ends at the quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallFolderScan,
    ::testing::Values(
        InstallFolderCase{"EndOfText", "\"" + games, games},
        InstallFolderCase{"LineFeed", "\"" + games + "\nmore", games},
        InstallFolderCase{"CarriageReturn", "\"" + games + "\r\n", games},
        InstallFolderCase{"Space", "\"" + games + " started", games},
        InstallFolderCase{"DoubleQuote", "\"" + games + "\"", games},
        InstallFolderCase{"Comma", "\"" + games + ",", games},
        InstallFolderCase{"Slash", "\"" + games + "/LIVE", games},
        InstallFolderCase{"Backslash", "\"" + games + "\\LIVE", games},
        InstallFolderCase{"LetterBehind", "\"" + games + "Tools\"", std::nullopt},
        InstallFolderCase{"DigitBehind", "\"" + games + "2\"", std::nullopt},
        InstallFolderCase{"DotBehind", "\"" + games + ".exe\"", std::nullopt},
        InstallFolderCase{"UnderscoreBehind", "\"" + games + "_old\"", std::nullopt},
        InstallFolderCase{"CaseIgnoredButKept", "\"c:\\games\\STARCITIZEN\"",
                          "c:\\games\\STARCITIZEN"},
        InstallFolderCase{"WordsAndSpaceBeforePath",
                          "[info] Launching C:\\Games\\StarCitizen\\LIVE\n", std::nullopt},
        InstallFolderCase{"TabStartsCandidate", "[info]\tC:\\Games\\StarCitizen\n", games},
        InstallFolderCase{"CarriageReturnStartsCandidate", "junk\r" + games + "\r", games},
        InstallFolderCase{"LineStartsCandidate", "first line\n" + games + "\n", games},
        InstallFolderCase{"DoubledBackslashesCollapse", "\"C:\\\\Games\\\\StarCitizen\\\\LIVE\"",
                          games},
        InstallFolderCase{"TripleBackslashKeepsOneExtra", "\"C:\\\\\\Games\\StarCitizen\"",
                          "C:\\\\Games\\StarCitizen"},
        InstallFolderCase{"UnicodeWhiteSpaceTrimmed", "\"\xC2\xA0\xE3\x80\x80 " + games + "\"",
                          games},
        InstallFolderCase{"LeadingEqualsRemoved", "\"==" + games + "\"", games},
        InstallFolderCase{"EqualsRemovedOnlyAfterTrim", "\"= " + games + "\"", std::nullopt},
        InstallFolderCase{"DriveColonRightBeforeName", "\"C:StarCitizen\"", "C:StarCitizen"},
        InstallFolderCase{"NoDriveColon", "\"Games\\StarCitizen\"", std::nullopt},
        InstallFolderCase{"LaterFolderWins", "\"" + games + "\"\n\"D:\\RSI\\StarCitizen\"",
                          "D:\\RSI\\StarCitizen"},
        InstallFolderCase{"InvalidLaterCandidateKeepsEarlier",
                          "\"" + games + "\" then Launching StarCitizen\n", games},
        InstallFolderCase{"SearchResumesBehindUncountedOccurrence",
                          "\"D:\\StarCitizenStarCitizen\"", "D:\\StarCitizenStarCitizen"},
        InstallFolderCase{"NoOccurrence", "C:\\Games\\Other\n", std::nullopt}),
    [](const ::testing::TestParamInfo<InstallFolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
