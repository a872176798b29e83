// The Win32 file system backend on real files: the tests discovery and the
// settings store rely on, with wide (non-ASCII) names.
#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/platform_error.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::TempFolder;
using testing::wide;
using testing::write_file;

// GoogleTest builds a new fixture for each test, so each one works in its own folder.
class FileSystemTest : public ::testing::Test {
 protected:
  TempFolder folder;
  std::unique_ptr<FileSystem> files = make_file_system();
};

TEST_F(FileSystemTest, IsFileAndIsDirectoryTellKindsApart) {
  // The escapes are the UTF-8 bytes of ä and ✓, a letter and a sign that need the wide file
  // functions.
  const std::string file = folder.file("Game \xc3\xa4\xe2\x9c\x93.log");
  const std::string subfolder = folder.file("LIVE");
  write_file(file, "x");
  ASSERT_TRUE(CreateDirectoryW(wide(subfolder).c_str(), nullptr));

  struct Case {
    std::string path;
    bool is_file;
    bool is_directory;
  };
  // A path that is missing, empty or not valid UTF-8 must answer false to both questions and not
  // throw. A trailing backslash does not stop a folder from being one.
  const Case cases[] = {
      {file, true, false},
      {subfolder, false, true},
      {subfolder + "\\", false, true},
      {folder.file("missing.log"), false, false},
      {folder.file("missing\\Game.log"), false, false},
      {"", false, false},
      {"\xff\xfe not UTF-8", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files->is_file(c.path), c.is_file);
    EXPECT_EQ(files->is_directory(c.path), c.is_directory);
  }
}

TEST_F(FileSystemTest, LinksAreFollowed) {
  const std::string target = folder.file("target.log");
  write_file(target, "x");
  const std::string link = folder.file("link.log");
  // The flag lets an account without the symbolic link privilege create one where developer mode
  // is on; elsewhere the call can fail and the test is skipped.
  if (!CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "symbolic links cannot be created here";
  }
  // Wine 8 creates the link but cannot open it afterwards, not even as a link.
  if (GetFileAttributesW(wide(link).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system cannot resolve the link it created";
  }
  EXPECT_TRUE(files->is_file(link));
  // With its target gone the link itself still exists, so false here shows that the target is what
  // gets checked.
  DeleteFileW(wide(target).c_str());
  EXPECT_FALSE(files->is_file(link));
}

TEST_F(FileSystemTest, ListsEntryNamesAsUtf8) {
  write_file(folder.file("log.log"), "");
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the b
  // and e of "ber" would become part of \xbc.
  write_file(folder.file("\xc3\xbc"
                         "ber.log"),
             "");
  ASSERT_TRUE(CreateDirectoryW(wide(folder.file("logs")).c_str(), nullptr));

  auto names = files->list_directory(folder.path());
  ASSERT_TRUE(names);
  // Sorting makes the result independent of the order in which the system lists entries. Bytes
  // compare as unsigned, so the name starting with c3 comes last.
  std::sort(names->begin(), names->end());
  // The exact match also shows that "." and ".." are left out and that folders are listed along
  // with files.
  EXPECT_EQ(*names, (std::vector<std::string>{"log.log", "logs",
                                              "\xc3\xbc"
                                              "ber.log"}));
  // A missing folder gives nullopt, which a caller can tell from the empty list of an empty
  // folder.
  EXPECT_EQ(files->list_directory(folder.file("missing")), std::nullopt);
}

TEST_F(FileSystemTest, ReadsWholeFilesAndReplacesThemWithoutLeftovers) {
  const std::string path = folder.file("config.json");
  EXPECT_EQ(files->read_file(path), std::nullopt);

  // The length is given because the text contains a zero byte: 5 + 1 + 7 = 13. Without it the
  // string would end after "first", and the test would not show that zero bytes survive.
  files->replace_file(path, std::string("first\0version", 13));
  EXPECT_EQ(files->read_file(path), std::string("first\0version", 13));
  files->replace_file(path, "second");
  EXPECT_EQ(files->read_file(path), "second");
  // After two replacements config.json is the only entry, so no temporary file stays behind.
  EXPECT_EQ(files->list_directory(folder.path()), (std::vector<std::string>{"config.json"}));

  // replace_file does not create missing parent folders; it reports them as an error.
  EXPECT_THROW(files->replace_file(folder.file("missing\\config.json"), "x"), PlatformError);
}

TEST_F(FileSystemTest, CreatesMissingParentFolders) {
  const std::string deep = folder.file("a\\b \xc3\xa4\\c");
  files->create_directories(deep);
  EXPECT_TRUE(files->is_directory(deep));
  // A folder that already exists is not an error, so callers need not check first.
  EXPECT_NO_THROW(files->create_directories(deep));
}

TEST_F(FileSystemTest, JoinsWithOneBackslash) {
  EXPECT_EQ(files->join_path("C:\\Users\\x", "config.json"), "C:\\Users\\x\\config.json");
  // A drive root already ends in a backslash, so none is added.
  EXPECT_EQ(files->join_path("C:\\", "Game.log"), "C:\\Game.log");
}

// A folder reached through "." and "..", in other letter case and through a
// link, resolves to the one path the system opens.
TEST_F(FileSystemTest, ResolvedPathsNameWhatIsOpened) {
  const std::string target = folder.file("LIVE \xc3\xa4");
  files->create_directories(target);
  const auto resolved = files->resolved_path(target);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->substr(1, 2), ":\\") << *resolved;
  // The folder "other" is never created; the ".." after it cancels it out. The lower-case "live"
  // must come back in the stored spelling for the two results to be equal.
  EXPECT_EQ(files->resolved_path(folder.file(".\\other\\..\\live \xc3\xa4")), resolved);
  EXPECT_EQ(files->resolved_path(folder.file("missing")), std::nullopt);
  EXPECT_EQ(files->resolved_path("\xff\xfe not UTF-8"), std::nullopt);

  const std::string link = folder.file("link");
  // A link to a folder needs the directory flag. The attributes are read only if the link was
  // made, and they catch systems that create a link but cannot open it.
  if (!CreateSymbolicLinkW(
          wide(link).c_str(), wide(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(wide(link).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system cannot make or open a folder link";
  }
  EXPECT_EQ(files->resolved_path(link), resolved);
}

TEST(EnvironmentTest, VariablesAreReadAsUnicode) {
  const std::unique_ptr<Environment> environment = make_environment();
  // Changes the environment of this process only. The tick U+2713 must come back as its three
  // UTF-8 bytes e2 9c 93.
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_TEST_VAR", L"C:\\Users\\J\u00f6rg\\\u2713"));
  EXPECT_EQ(environment->variable("QUORVANE_TEST_VAR"), "C:\\Users\\J\xc3\xb6rg\\\xe2\x9c\x93");
  // A lone surrogate is not Unicode text.
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_TEST_VAR", L"bad \xd800 half"));
  // Text that cannot be converted reads like a variable that is not set, not as a damaged string.
  EXPECT_EQ(environment->variable("QUORVANE_TEST_VAR"), std::nullopt);
  // A null value deletes the variable, which sets up the next check and leaves nothing for later
  // tests.
  SetEnvironmentVariableW(L"QUORVANE_TEST_VAR", nullptr);
  EXPECT_EQ(environment->variable("QUORVANE_TEST_VAR"), std::nullopt);
  EXPECT_TRUE(environment->variable("APPDATA"));
}

TEST(EnvironmentTest, LoginNameIsTheAccountsName) {
  const std::unique_ptr<Environment> environment = make_environment();
  const auto login = environment->login_name();
  ASSERT_TRUE(login);
  EXPECT_FALSE(login->empty());
  // The session names its account in USERNAME, where it sets that.
  if (const auto username = environment->variable("USERNAME")) {
    // Compared only where USERNAME is set; without it the test asks just for a name that is not
    // empty.
    EXPECT_EQ(*login, *username);
  }
}

}  // namespace
}  // namespace quorvane
