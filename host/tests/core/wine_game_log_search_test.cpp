/*
 * Looks for the game's log in Wine prefixes laid out in an in-memory file system. Each WineCase
 * supplies variables, a login name, files and links; the parameterised test loads them into the
 * fakes, runs the search once and compares the followed path. A launcher log names the install
 * folder in Windows form, which the search has to turn into a path below the prefix's drives. The
 * last test checks the list of prefixes by itself: its order, and that links do not make one
 * prefix appear twice.
 */
#include "core/game_log_search.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "fake_environment.h"
#include "in_memory_file_system.h"

namespace quorvane {
namespace {

using testing::FakeEnvironment;
using testing::InMemoryFileSystem;

// These are built from one another, and pilot_and_steamuser further down needs wine; within one
// source file such constants are initialised from top to bottom, so keep the order.
const std::string home = "/home/p";
const std::string wine = home + "/.wine";
const std::string compatdata = home + "/.local/share/Steam/steamapps/compatdata";

using Entries = std::vector<std::pair<std::string, std::string>>;

// A prefix user whose launcher log names the install folder C:\<install>\StarCitizen,
// and that folder's LIVE log.
Entries user_with_game(const std::string& prefix, const std::string& user,
                       const std::string& install) {
  // The doubled backslashes are JSON escapes: for Pilot the text is
  // {"installDir":"C:\\Pilot\\StarCitizen"}, which parses to C:\Pilot\StarCitizen. The second
  // entry is the same folder below drive_c; its log is empty, as being there is enough to be
  // found.
  return {{prefix + "/drive_c/users/" + user + "/AppData/Roaming/rsilauncher/log.log",
           R"({"installDir":"C:\\)" + install + R"(\\StarCitizen"})"},
          {prefix + "/drive_c/" + install + "/StarCitizen/LIVE/Game.log", ""}};
}

// Must give the same path as the log entry in user_with_game, because the cases expect it as the
// result.
std::string live_log(const std::string& prefix, const std::string& install) {
  return prefix + "/drive_c/" + install + "/StarCitizen/LIVE/Game.log";
}

Entries joined(std::initializer_list<Entries> parts) {
  Entries all;
  for (const Entries& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One layout and the log it should lead to; expected is nullopt when the search should find none.
// The login is the name from the password database.
struct WineCase {
  const char* name;
  std::map<std::string, std::string> variables;  // HOME is always set
  std::optional<std::string> login;
  Entries files;
  Entries links;
  std::optional<std::string> expected;
};

// GoogleTest finds this by argument type and uses it to print a failing case, which would
// otherwise appear as raw bytes.
void PrintTo(const WineCase& c, std::ostream* out) { *out << c.name; }

class WineSearch : public ::testing::TestWithParam<WineCase> {};

TEST_P(WineSearch, FindsTheLogOfTheRightPrefixAndUser) {
  const WineCase& c = GetParam();
  InMemoryFileSystem files{'/'};
  for (const auto& [path, text] : c.files) files.add_file_and_folders(path, text);
  for (const auto& [link, target] : c.links) files.add_link(link, target);
  FakeEnvironment environment;
  environment.variables = c.variables;
  // Must follow the assignment, which replaces the whole map. emplace leaves an existing entry
  // alone, so a case could bring its own HOME.
  environment.variables.emplace("HOME", home);
  environment.login = c.login;

  // Called with no saved path, so only the prefixes can supply the log.
  EXPECT_EQ(game_log_search(GameRuntime::wine, files, environment)(std::nullopt).followed,
            c.expected);
}

// Both users live in one prefix but name different install folders, so the path found tells which
// user was chosen.
const Entries pilot_and_steamuser =
    joined({user_with_game(wine, "pilot", "Pilot"), user_with_game(wine, "steamuser", "Steam")});

// Case names become test names, so they must be unique and free of spaces and punctuation. In the
// drive link case D:\RSI\StarCitizen becomes /mnt/games/RSI/StarCitizen because d: links to
// /mnt/games. In the helper script case the launcher's folder has a LIVE log too, yet the PTU log
// in the script's game folder is expected. In the case with nothing to find, the launcher log
// names a folder that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, WineSearch,
    ::testing::Values(
        WineCase{"UserBeforeSteamuser",
                 {{"USER", "pilot"}},
                 "other",
                 pilot_and_steamuser,
                 {},
                 live_log(wine, "Pilot")},
        WineCase{"LognameWithoutUser",
                 {{"LOGNAME", "pilot"}},
                 "other",
                 pilot_and_steamuser,
                 {},
                 live_log(wine, "Pilot")},
        WineCase{"LognameWhenUsersFolderIsMissing",
                 {{"USER", "nobody"}, {"LOGNAME", "pilot"}},
                 std::nullopt,
                 pilot_and_steamuser,
                 {},
                 live_log(wine, "Pilot")},
        WineCase{"PasswordDatabaseWithoutUserOrLogname",
                 {},
                 "pilot",
                 pilot_and_steamuser,
                 {},
                 live_log(wine, "Pilot")},
        // The password database stands in only for a missing USER and LOGNAME.
        WineCase{"SteamuserWhenTheNamedUserHasNoFolder",
                 {{"USER", "nobody"}},
                 "pilot",
                 pilot_and_steamuser,
                 {},
                 live_log(wine, "Steam")},
        WineCase{"ProtonPrefixesInAppIdOrder",
                 {{"USER", "pilot"}},
                 std::nullopt,
                 joined({user_with_game(compatdata + "/300/pfx", "steamuser", "Third"),
                         user_with_game(compatdata + "/100/pfx", "steamuser", "First")}),
                 {},
                 live_log(compatdata + "/100/pfx", "First")},
        // The found log carries the path the drive link leads to.
        WineCase{
            "DriveLinkIsResolved",
            {{"USER", "pilot"}},
            std::nullopt,
            {{wine + "/drive_c/users/pilot/AppData/Roaming/rsilauncher/log.log",
              R"({"installDir":"D:\\RSI\\StarCitizen"})"},
             {"/mnt/games/RSI/StarCitizen/PTU/Game.log", ""}},
            {{wine + "/dosdevices/c:", wine + "/drive_c"}, {wine + "/dosdevices/d:", "/mnt/games"}},
            "/mnt/games/RSI/StarCitizen/PTU/Game.log"},
        // $WINEPREFIX and the helper script name one prefix, the script through a
        // link: its game folder counts for the prefix searched under $WINEPREFIX.
        WineCase{"HelperScriptsPrefixThroughALinkIsTheSamePrefix",
                 {{"USER", "pilot"}, {"WINEPREFIX", home + "/Games/sc"}},
                 std::nullopt,
                 joined({user_with_game(home + "/Games/sc", "pilot", "Pilot"),
                         {{home + "/.config/starcitizen-lug/winedir.conf", home + "/sc-link\n"},
                          {home + "/.config/starcitizen-lug/gamedir.conf",
                           home + "/Games/sc/drive_c/Spiele/StarCitizen\n"},
                          {home + "/Games/sc/drive_c/Spiele/StarCitizen/PTU/Game.log", ""}}}),
                 {{home + "/sc-link", home + "/Games/sc"}},
                 home + "/Games/sc/drive_c/Spiele/StarCitizen/PTU/Game.log"},
        WineCase{"NothingInAnyPrefix",
                 {{"USER", "pilot"}},
                 "pilot",
                 {{wine + "/drive_c/users/pilot/AppData/Roaming/rsilauncher/log.log",
                   R"({"installDir":"C:\\Gone\\StarCitizen"})"}},
                 {},
                 std::nullopt},
        WineCase{"NoPrefixAtAll", {{"USER", "pilot"}}, "pilot", {}, {}, std::nullopt}),
    [](const ::testing::TestParamInfo<WineCase>& info) { return info.param.name; });

TEST(WinePrefixes, AreListedInSearchOrderAndEachOnce) {
  InMemoryFileSystem files{'/'};
  const std::vector<std::string> prefixes = {"/opt/chosen", home + "/Games/star-citizen",
                                             compatdata + "/100/pfx", compatdata + "/20/pfx", wine};
  // Each prefix holds nothing but system.reg, so it must be listed without a drive_c or a game in
  // it.
  for (const std::string& prefix : prefixes) files.add_file_and_folders(prefix + "/system.reg");
  // The line break ends the line in the file and must not become part of the path.
  files.add_file_and_folders(home + "/.config/starcitizen-lug/winedir.conf", home + "/helper\n");
  // Steam's usual link to its library, and a helper prefix that is $WINEPREFIX again.
  files.add_link(home + "/.steam/steam", home + "/.local/share/Steam");
  // The helper's path differs as text but leads to /opt/chosen, which is listed already, so it
  // adds no entry.
  files.add_link(home + "/helper", "/opt/chosen");
  FakeEnvironment environment;
  environment.variables = {{"HOME", home}, {"WINEPREFIX", "/opt/chosen"}};

  // Steam's prefixes were created under .local/share/Steam but are expected by way of the
  // .steam/steam link, and not a second time under their own path. 100 comes ahead of 20 because
  // the folder names are ordered as text, not as numbers.
  EXPECT_EQ(find_wine_prefixes(files, environment),
            (std::vector<std::string>{"/opt/chosen", home + "/Games/star-citizen",
                                      home + "/.steam/steam/steamapps/compatdata/100/pfx",
                                      home + "/.steam/steam/steamapps/compatdata/20/pfx", wine}));
}

}  // namespace
}  // namespace quorvane
