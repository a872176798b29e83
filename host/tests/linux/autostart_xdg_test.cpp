/*
 * Runs XdgAutostart against a desktop entry in a temporary folder: how existing entries are read,
 * what enabling writes and disabling removes, and whether GIO starts the program that an entry
 * names. The fixture gives each test an empty folder and the path of an entry that does not exist
 * yet. Tests then create the entry by hand with write_entry or through enable, and look at the
 * result through is_enabled or the file's text.
 */
#include "platform/linux/autostart_xdg.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform_error.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so tests of this fixture running side by side do
    // not share an entry.
    root_ =
        fs::temp_directory_path() /
        ("quorvane-autostart-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left this folder behind, and its old entry would make the
    // missing-entry tests fail.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Only the path is set. The folders config and autostart stay missing, which the test of
    // enable creating them depends on.
    entry_ = (root_ / "config" / "autostart" / "com.ostrel.quorvane.desktop").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_entry(const std::string& text) {
    fs::create_directories(fs::path(entry_).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. Earlier text is replaced.
    std::ofstream(entry_) << text;
  }

  std::string read_entry() {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(entry_);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root_;
  std::string entry_;
};

TEST_F(XdgAutostartTest, MissingEntryReadsAsOff) {
  XdgAutostart autostart(entry_, "/usr/bin/quorvane");
  EXPECT_FALSE(autostart.is_enabled());
}

TEST_F(XdgAutostartTest, ExistingEntriesReadByTheirSwitches) {
  struct Case {
    const char* extra_lines;
    bool enabled;
  };
  // Either switch alone turns the entry off, and Hidden=false does not outweigh a false in the
  // other one. A missing switch, or a value that is no boolean such as "maybe", leaves the entry
  // on.
  const Case cases[] = {
      {"", true},
      {"X-GNOME-Autostart-enabled=true\n", true},
      {"Hidden=false\n", true},
      {"Hidden=true\n", false},
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
      {"Hidden=maybe\n", true},
  };
  for (const Case& c : cases) {
    write_entry(std::string("[Desktop Entry]\nType=Application\nName=Quorvane\nExec=\"/q\" \n") +
                c.extra_lines);
    XdgAutostart autostart(entry_, "/q");
    EXPECT_EQ(autostart.is_enabled(), c.enabled) << c.extra_lines;
  }
}

TEST_F(XdgAutostartTest, EntryThatIsNotADesktopEntryReadsAsOff) {
  write_entry("this is not a key file\n");
  EXPECT_FALSE(XdgAutostart(entry_, "/q").is_enabled());
  // This one parses as a key file but lacks the Desktop Entry group.
  write_entry("[Other Group]\nExec=/q\n");
  EXPECT_FALSE(XdgAutostart(entry_, "/q").is_enabled());
}

TEST_F(XdgAutostartTest, EnableCreatesTheFolderAndWritesTheQuotedPathWithOneSpace) {
  XdgAutostart autostart(entry_, "/opt/quorvane/bin/quorvane");
  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
  std::string text = read_entry();
  // The line feed in the searched text pins the single space after the closing quote.
  EXPECT_NE(text.find("Exec=\"/opt/quorvane/bin/quorvane\" \n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=Quorvane\n"), std::string::npos) << text;
}

TEST_F(XdgAutostartTest, EnableSwitchesASwitchedOffEntryBackOn) {
  write_entry("[Desktop Entry]\nType=Application\nExec=/old\nHidden=true\n");
  XdgAutostart autostart(entry_, "/new/quorvane");
  // Without this check the test would also pass if the entry had counted as on from the start.
  ASSERT_FALSE(autostart.is_enabled());
  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(read_entry().find("Hidden"), std::string::npos);
}

TEST_F(XdgAutostartTest, DisableRemovesTheEntryAndAMissingEntryIsAnError) {
  XdgAutostart autostart(entry_, "/q");
  EXPECT_THROW(autostart.disable(), PlatformError);
  autostart.enable();
  autostart.disable();
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_THROW(autostart.disable(), PlatformError);
}

TEST(AutostartExecValue, QuotesThePathAndEscapesCommandLineCharacters) {
  EXPECT_EQ(autostart_exec_value("/opt/Quorvane App/quorvane"), "\"/opt/Quorvane App/quorvane\" ");
  // Each of the four special characters gets one backslash in front: the quote, the dollar sign,
  // the backtick and the backslash itself. The C++ literals double the backslashes once more.
  EXPECT_EQ(autostart_exec_value("/a\"b$c`d\\e"), "\"/a\\\"b\\$c\\`d\\\\e\" ");
  // A lone % would start a field code such as %f.
  EXPECT_EQ(autostart_exec_value("/100% sure/q"), "\"/100%% sure/q\" ");
}

// A session manager starts the entry through GIO's desktop entry launcher: it
// must run exactly the registered program, whatever characters its path holds.
TEST_F(XdgAutostartTest, SessionManagerStartsProgramPathsWithSpecialCharacters) {
  const char* names[] = {"with space", "quote\"dollar$back\\tick`"};
  for (const char* name : names) {
    fs::path folder = root_ / "Program Files" / name;
    fs::create_directories(folder);
    fs::path program = folder / "quorvane";
    fs::path marker = root_ / "started";
    // Otherwise the second round could read the path left by the first.
    fs::remove(marker);
    // The script writes the path it was started by into the marker, so the marker shows which
    // program ran.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);

    XdgAutostart(entry_, program.string()).enable();
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(entry_.c_str());
    ASSERT_NE(info, nullptr) << read_entry();
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
        << (error ? error->message : "") << read_entry();
    // The launch returns without waiting for the program, so this polls for up to 100 times 50 ms,
    // five seconds. The size is tested as well because the shell creates the marker empty before
    // printf fills it.
    for (int i = 0; i < 100 && (!fs::exists(marker) || fs::file_size(marker) == 0); ++i) {
      g_usleep(50'000);
    }
    std::ifstream in(marker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), program.string())
        << read_entry();
  }
}

}  // namespace
}  // namespace quorvane
