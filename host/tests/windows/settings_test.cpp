// The settings store on the Windows backends: the roaming folder, the fallback
// to the temporary folder, wide paths, and the token moving into the Credential
// Manager.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "platform/platform.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::path_exists;
using testing::read_whole_file;
using testing::TempFolder;
using testing::utf8;
using testing::write_file;

// Asks the system itself, so the expected path does not come from the code under test. The
// returned string belongs to the caller and is freed with CoTaskMemFree.
std::string roaming_app_data() {
  PWSTR folder = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)));
  std::string path = utf8(folder);
  CoTaskMemFree(folder);
  return path;
}

// GetTempPathW answers the length without the null, and a path that ends in a backslash, so
// callers append a file name directly.
std::string temp_path() {
  wchar_t temp[MAX_PATH + 1];
  return utf8(std::wstring_view(temp, GetTempPathW(MAX_PATH + 1, temp)));
}

// The real folders, except that the application folder is given (or missing).
class GivenFolders : public KnownFolders {
 public:
  // nullopt plays a system that cannot tell the application folder.
  explicit GivenFolders(std::optional<std::string> folder) : folder_(std::move(folder)) {}
  std::optional<std::string> application_config_folder() override { return folder_; }
  std::string temporary_folder() override { return real_->temporary_folder(); }

 private:
  std::optional<std::string> folder_;
  std::unique_ptr<KnownFolders> real_ = make_known_folders();
};

class SettingsTest : public ::testing::Test {
 protected:
  // Removes the token from the real Credential Manager of the user running the tests; the call
  // fails when there is none, which does not matter. TearDown does the same, so no test sees or
  // leaves a token.
  void SetUp() override { CredDeleteW(L"com.ostrel.quorvane/token", CRED_TYPE_GENERIC, 0); }
  void TearDown() override { SetUp(); }

  std::unique_ptr<FileSystem> files = make_file_system();
  std::unique_ptr<CredentialStore> credentials = make_credential_store();
};

Cfg sample_cfg() {
  Cfg cfg;
  cfg.crew = "veldmark";
  cfg.crew_name = "Veldmark";
  cfg.token = "vdk_secret";
  cfg.base = "https://crew.veldmark.example";
  cfg.log_path = "D:\\Spiele\\StarCitizen\\LIVE\\Game.log";
  return cfg;
}

TEST_F(SettingsTest, SettingsFolderIsRoamingAppDataJoinedWithTheApplicationId) {
  auto folders = make_known_folders();
  const std::string expected = roaming_app_data() + "\\com.ostrel.quorvane";
  EXPECT_EQ(folders->application_config_folder(), expected);

  const std::string path = settings_path({*files, *folders, *credentials});
  EXPECT_EQ(path, expected + "\\config.json");
  // Checked after settings_path, by which time the folder has to exist, even for a user who never
  // started the program.
  EXPECT_TRUE(files->is_directory(expected));
}

TEST_F(SettingsTest, WithoutTheKnownFolderTheFileLiesDirectlyInTheTemporaryFolder) {
  GivenFolders folders(std::nullopt);
  const SettingsPlaces places{*files, folders, *credentials};
  std::string expected = temp_path() + "config.json";
  EXPECT_EQ(settings_path(places), expected);

  store_settings(places, sample_cfg());
  EXPECT_TRUE(path_exists(expected));
  EXPECT_EQ(load_settings(places).log_path, sample_cfg().log_path);
  // This file lies in the real temporary folder, which no TempFolder cleans up. The checks before
  // it are EXPECT, so a failed one still gets here.
  DeleteFileW(testing::wide(expected).c_str());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // Keeps the name as a pointer, so the text has to outlive the object; the tests pass literals.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(name, old, 32768);
    // Length 0 means unset or empty: old_ then stays without a value and the destructor removes
    // the variable.
    if (length > 0 && length < 32768) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST_F(SettingsTest, WithoutAnyTemporaryFolderTheFileLiesInTheWindowsTemp) {
  // A TMP longer than a path may be: the system then reports no temporary folder.
  const std::wstring too_long = L"C:\\" + std::wstring(300, L'x');
  // GetTempPathW looks at TMP first and then at TEMP, so both have to be unusable. Each value has
  // 303 characters, more than MAX_PATH (260).
  ScopedVariable tmp(L"TMP", too_long);
  ScopedVariable temp(L"TEMP", too_long);
  GivenFolders folders(std::nullopt);
  EXPECT_EQ(settings_path({*files, folders, *credentials}), "C:\\Windows\\Temp\\config.json");
}

TEST_F(SettingsTest, RoundTripThroughAFolderWithANonAsciiName) {
  TempFolder temp;
  // The name is UTF-8: an o with two dots and a check mark, which Western code pages lack, so
  // narrow file calls would not get it right. Both folder levels are missing at first and have to
  // be created on the way.
  GivenFolders folders(temp.path() + "\\J\xc3\xb6rg \xe2\x9c\x93\\com.ostrel.quorvane");
  const SettingsPlaces places{*files, folders, *credentials};
  Cfg cfg = sample_cfg();
  cfg.log_path = "C:\\Spiele \xc3\x9c\\StarCitizen\\LIVE\\Game.log";

  store_settings(places, cfg);

  const Cfg loaded = load_settings(places);
  EXPECT_EQ(loaded.log_path, cfg.log_path);
  EXPECT_EQ(loaded.token, "vdk_secret");
  EXPECT_TRUE(path_exists(settings_path(places)));
}

TEST_F(SettingsTest, ClearTokenOfAnOlderFileMovesIntoTheCredentialManagerAtTheNextSave) {
  TempFolder temp;
  GivenFolders folders(temp.path());
  const SettingsPlaces places{*files, folders, *credentials};
  write_file(temp.file("config.json"),
             "{\n  \"crew\": \"veldmark\",\n  \"crewName\": \"Veldmark\",\n"
             "  \"token\": \"vdk_clear\",\n  \"base\": \"\",\n  \"logPath\": null,\n"
             "  \"brand\": null\n}");

  Cfg loaded = load_settings(places);
  ASSERT_EQ(loaded.token, "vdk_clear");
  // Loading alone leaves the Credential Manager untouched; only a save moves the token.
  EXPECT_EQ(credentials->read_token(), std::nullopt);

  store_settings(places, loaded);

  EXPECT_EQ(credentials->read_token(), "vdk_clear");
  const std::string file = read_whole_file(temp.file("config.json"));
  EXPECT_NE(file.find("\"token\": \"\""), std::string::npos) << file;
  EXPECT_EQ(file.find("vdk_clear"), std::string::npos) << file;
  // The file no longer holds the token, so this one can only come from the Credential Manager.
  EXPECT_EQ(load_settings(places).token, "vdk_clear");

  // Saving an empty token clears the stored one.
  loaded.token.clear();
  store_settings(places, loaded);
  EXPECT_EQ(credentials->read_token(), std::nullopt);
  EXPECT_EQ(load_settings(places).token, "");
}

// A file that is no settings record is renamed aside on the real file system,
// and the token in the Credential Manager is still used.
TEST_F(SettingsTest, DamagedFileIsKeptAsideAndTheStoredTokenStillUsed) {
  TempFolder temp;
  GivenFolders folders(temp.path());
  const SettingsPlaces places{*files, folders, *credentials};
  // Written directly, as the damaged file cannot supply a token.
  credentials->write_token("vdk_stored");
  write_file(temp.file("config.json"), "{\"crew\": \"veldmark\", oops}");

  const SettingsLoad load = load_settings_with_notice(places);
  EXPECT_EQ(load.cfg.token, "vdk_stored");
  ASSERT_TRUE(load.notice);
  EXPECT_FALSE(path_exists(temp.file("config.json")));
  const std::optional<std::vector<std::string>> names = files->list_directory(temp.path());
  ASSERT_TRUE(names);
  // One entry means that the file was renamed, not copied, and that loading did not write a new
  // config.json.
  ASSERT_EQ(names->size(), 1u);
  EXPECT_TRUE(names->front().starts_with("config.json.unreadable-")) << names->front();
  // The notice has to name the full path, so that the user can find the file.
  EXPECT_NE(load.notice->find(temp.file(names->front())), std::string::npos) << *load.notice;
  EXPECT_EQ(read_whole_file(temp.file(names->front())), "{\"crew\": \"veldmark\", oops}");
  // Now there is no config.json at all, and the token is still found.
  EXPECT_EQ(load_settings(places).token, "vdk_stored");
}

}  // namespace
}  // namespace quorvane
