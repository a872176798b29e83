/*
 * Saves and loads settings through a scratch folder and a fake credential store, and checks what
 * each side holds afterwards. A save puts the token in the store and the other settings in
 * config.json with an empty token; a load joins the two again, and a stored token wins over one in
 * the file. The fixture exposes both sides, so a test can prepare either before the call and
 * inspect it after. The failure cases make the store unreachable, block the file's place or fill
 * the file with invalid bytes.
 */
#include <gtest/gtest.h>

#include "core/settings_json.h"
#include "core/settings_store.h"
#include "platform/platform.h"
#include "settings_fakes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class SettingsStore : public testing::Test {
 protected:
  // Members are initialised in the order they are declared, and later ones are built from earlier
  // ones: places takes files, folders and credentials, and the paths start from scratch. Keep that
  // order when adding a member.
  ScratchFolder scratch;
  std::unique_ptr<FileSystem> files = make_file_system();
  ScratchKnownFolders folders{scratch.path()};
  FakeCredentialStore credentials;
  SettingsPlaces places{*files, folders, credentials};
  fs::path config_folder = scratch.path() / "config" / "com.ostrel.quorvane";
  fs::path config_file = config_folder / "config.json";

  static Cfg sample() {
    return Cfg{"veldmark",   "Veldmark",
               "vdk_secret", "https://crew.example",
               std::nullopt, nlohmann::json{{"primary", "#fff"}}};
  }
  // The exact bytes a save should leave on disk. The token is emptied in the local copy, so tests
  // can pass settings that still carry theirs.
  static std::string file_text(Cfg cfg) {
    cfg.token.clear();
    return write_settings_file_text(cfg);
  }
};

TEST_F(SettingsStore, Load_NoFile_GivesDefaultsCreatesFolderNotFile) {
  EXPECT_EQ(load_settings(places), Cfg{});
  EXPECT_TRUE(fs::is_directory(config_folder));
  EXPECT_FALSE(fs::exists(config_file));
}

TEST_F(SettingsStore, NoConfigFolder_FileLiesDirectlyInTemporaryFolder) {
  folders.has_config_folder = false;
  EXPECT_EQ(settings_path(places), (scratch.path() / "tmp" / "config.json").string());
  store_settings(places, sample());
  EXPECT_EQ(load_settings(places), sample());
}

TEST_F(SettingsStore, Save_TokenGoesToStoreAndFileHoldsEmptyToken) {
  store_settings(places, sample());
  EXPECT_EQ(credentials.token, "vdk_secret");
  EXPECT_EQ(file_bytes(config_file), file_text(sample()));
  EXPECT_EQ(load_settings(places), sample());
}

TEST_F(SettingsStore, OlderFileWithClearToken_LoadsItAndNextSaveMovesItToStore) {
  Cfg older = sample();
  // Written without file_text, so the token stays in the file in clear while the store is still
  // empty.
  put_file(config_file, write_settings_file_text(older));
  EXPECT_EQ(load_settings(places).token, "vdk_secret");

  // The inner load can only take the token from the file; the save then hands it to the store and
  // rewrites the file without it.
  store_settings(places, load_settings(places));
  EXPECT_EQ(credentials.token, "vdk_secret");
  EXPECT_EQ(file_bytes(config_file), file_text(older));
}

TEST_F(SettingsStore, Load_StoredTokenReplacesFileToken) {
  put_file(config_file, write_settings_file_text(sample()));
  // Both sides hold a token now, vdk_secret in the file and vdk_newer in the store, so the result
  // shows which one wins.
  credentials.token = "vdk_newer";
  EXPECT_EQ(load_settings(places).token, "vdk_newer");
}

TEST_F(SettingsStore, Load_UnreadableStore_KeepsFileToken) {
  put_file(config_file, write_settings_file_text(sample()));
  credentials.reachable = false;
  EXPECT_EQ(load_settings(places), sample());
}

TEST_F(SettingsStore, Save_EmptyToken_RemovesStoredToken) {
  credentials.token = "vdk_old";
  Cfg cfg = sample();
  cfg.token.clear();
  store_settings(places, cfg);
  // The entry itself must be gone; a stored empty string would not equal nullopt.
  EXPECT_EQ(credentials.token, std::nullopt);
  EXPECT_EQ(load_settings(places), cfg);
}

// Without a store the rest is saved all the same, and the text tells the pilot
// what happened to the token.
TEST_F(SettingsStore, Save_UnreachableStore_SavesTheFileWithoutTokenAndFailsWithText) {
  credentials.reachable = false;
  struct Case {
    std::string token;
    std::string text;
  };
  for (const Case& save :
       {Case{"vdk_secret",
             "Der Token konnte nicht im Schluesselbund des Systems gespeichert werden: Kein "
             "Secret Service am Sitzungsbus. Die uebrigen Einstellungen sind gespeichert; der "
             "Token wird beim naechsten Start erneut abgefragt."},
        Case{"",
             "Der alte Token konnte nicht aus dem Schluesselbund des Systems entfernt werden: "
             "Kein Secret Service am Sitzungsbus. Die uebrigen Einstellungen sind gespeichert."}}) {
    // Known old bytes prove that the file was rewritten even though the call throws.
    put_file(config_file, "previous bytes");
    Cfg cfg = sample();
    cfg.token = save.token;
    try {
      store_settings(places, cfg);
      ADD_FAILURE() << "save reported success";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.what(), save.text);
    }
    // The same bytes are expected in both rounds, so the token that could not be stored must not
    // end up in the file either.
    EXPECT_EQ(file_bytes(config_file), file_text(sample()));
  }
  // With the store answering again, the load still finds no token: the failed saves left none on
  // either side.
  credentials.reachable = true;
  Cfg without_token = sample();
  without_token.token.clear();
  EXPECT_EQ(load_settings(places), without_token);
}

TEST_F(SettingsStore, Save_FileCannotBeReplaced_FailsWithTextAndLeavesNoTemporaryFile) {
  fs::create_directories(config_file);  // a folder where the file should be
  try {
    store_settings(places, sample());
    ADD_FAILURE() << "save reported success";
  } catch (const PlatformError& error) {
    EXPECT_TRUE(std::string(error.what())
                    .starts_with("Die Einstellungen konnten nicht gespeichert werden: "))
        << error.what();
  }
  // Nothing saved: the store was not touched either.
  EXPECT_EQ(credentials.token, std::nullopt);
  EXPECT_TRUE(fs::is_directory(config_file));
  // The one entry is the folder standing at config_file; a leftover temporary file would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_folder), fs::directory_iterator()), 1);
}

TEST_F(SettingsStore, Save_ReplacesWholeLongerFile) {
  // The old file has 10,002 bytes, so a write that left its tail in place would fail the
  // comparison.
  put_file(config_file, std::string(10000, ' ') + "{}");
  store_settings(places, Cfg{});
  EXPECT_EQ(file_bytes(config_file), write_settings_file_text(Cfg{}));
}

// A file that is no settings record is renamed aside with the time, once, and
// told; the stored token is still used, then and at every later load.
TEST_F(SettingsStore, Load_InvalidFile_IsKeptAsideAndTheStoredTokenStillUsed) {
  // In turn: a number for crew, a byte order mark ahead of an object, an object that is cut off,
  // and a byte that cannot occur in UTF-8.
  for (const std::string bytes : {"{\"crew\":5}", "\xEF\xBB\xBF{}", "{\"crew\":\"a\",", "\xFF"}) {
    SCOPED_TRACE(bytes);
    // Each round starts from an empty folder, so the single entry counted below belongs to this
    // round.
    fs::remove_all(config_folder);
    fs::create_directories(config_folder);
    put_file(config_file, bytes);
    credentials.token = "vdk_stored";
    Cfg stored;
    stored.token = "vdk_stored";

    const SettingsLoad load = load_settings_with_notice(places);
    EXPECT_EQ(load.cfg, stored);
    EXPECT_FALSE(fs::exists(config_file));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(config_folder)) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    // The name goes on with the time, so only its beginning can be compared.
    EXPECT_TRUE(aside[0].filename().string().starts_with("config.json.unreadable-20"));
    EXPECT_EQ(file_bytes(aside[0]), bytes);
    ASSERT_TRUE(load.notice);
    EXPECT_NE(load.notice->find(aside[0].string()), std::string::npos) << *load.notice;

    // The first load moved the file away, so this one finds none and has nothing to tell.
    const SettingsLoad later = load_settings_with_notice(places);
    EXPECT_EQ(later.cfg, stored);
    EXPECT_EQ(later.notice, std::nullopt);
  }
}

}  // namespace
}  // namespace quorvane
