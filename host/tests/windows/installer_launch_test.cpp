// The installer hand-off through the Windows shell: the command lines the updater
// builds, started with ShellExecuteW, arrive at the installer (or msiexec from
// SYSTEMROOT) as the arguments the installers expect. A recorder program stands
// in for both.
#include <windows.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/updater/installer_command.h"
#include "core/updater/installer_staging.h"
#include "core/updater/utf8_path.h"
#include "platform/installer_launcher.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/windows/com_apartment.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::TempFolder;
using testing::wide;

struct Recording {
  std::string command_line;
  std::vector<std::string> arguments;  // as the C runtime splits the command line
};

class InstallerLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_RECORD_TO", wide(record).c_str()));
  }

  // Places the recorder at `path` (creating its folders), as the staged installer.
  void place_recorder(const std::string& path) {
    files->create_directories(path.substr(0, path.rfind('\\')));
    ASSERT_TRUE(CopyFileW(wide(testing::build_file(COMMAND_LINE_RECORDER_PATH)).c_str(),
                          wide(path).c_str(), FALSE));
  }

  Recording launched(const updater::InstallerCommand& command) {
    make_installer_launcher()->launch(command.program, command.arguments);
    EXPECT_TRUE(testing::wait_until([&] { return testing::path_exists(record); }));
    Recording recording;
    const std::string text = testing::read_whole_file(record);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    if (!lines.empty()) {
      recording.command_line = lines.front();
      recording.arguments.assign(lines.begin() + 1, lines.end());
    }
    return recording;
  }

  TempFolder folder{"Quorvane-0.2.3-updater-"};
  std::string record = folder.file("record.txt");
  std::unique_ptr<FileSystem> files = make_file_system();
};

TEST_F(InstallerLaunchTest, StagedExecutableInstallerGetsTheUpdateArguments) {
  // Staged the way the updater does it, under a user folder with spaces and
  // letters outside ASCII.
  updater::TemporaryFolderStaging staging(std::filesystem::path(wide(folder.file("Jörg Ñandú"))));
  files->create_directories(folder.file("Jörg Ñandú"));
  const auto recorder = files->read_file(testing::build_file(COMMAND_LINE_RECORDER_PATH));
  ASSERT_TRUE(recorder);
  const std::string installer = updater::utf8_of(staging.create_folder("Quorvane-0.2.3-updater-") /
                                                 "Quorvane-0.2.3-installer.exe");
  files->replace_file(installer, *recorder);
  const std::vector<std::string> start_arguments;

  const Recording recording = launched(updater::installer_command(
      updater::InstallerKind::executable, installer, start_arguments, std::nullopt));

  ASSERT_EQ(recording.arguments.size(), 5u) << recording.command_line;
  EXPECT_EQ(recording.arguments[0], installer);
  EXPECT_EQ(std::vector<std::string>(recording.arguments.begin() + 1, recording.arguments.end()),
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
}

TEST_F(InstallerLaunchTest, MsiPackageIsInstalledByMsiexecFromSystemRoot) {
  const std::string system_root = folder.file("Windows Root");
  place_recorder(system_root + "\\System32\\msiexec.exe");
  const std::string package = folder.file("pkg dir\\Quorvane-0.2.3-installer.msi");
  const std::vector<std::string> start_arguments;
  // Only the command is built under the other SYSTEMROOT; the shell keeps the real one.
  const std::unique_ptr<Environment> environment = make_environment();
  const auto real_root = environment->variable("SYSTEMROOT");
  ASSERT_TRUE(SetEnvironmentVariableW(L"SYSTEMROOT", wide(system_root).c_str()));
  const updater::InstallerCommand command =
      updater::installer_command(updater::InstallerKind::msi_package, package, start_arguments,
                                 environment->variable("SYSTEMROOT"));
  SetEnvironmentVariableW(L"SYSTEMROOT", real_root ? wide(*real_root).c_str() : nullptr);

  const Recording recording = launched(command);

  ASSERT_EQ(recording.arguments.size(), 7u) << recording.command_line;
  EXPECT_EQ(recording.arguments[0], system_root + "\\System32\\msiexec.exe");
  EXPECT_EQ(std::vector<std::string>(recording.arguments.begin() + 1, recording.arguments.end()),
            (std::vector<std::string>{"/i", package, "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="}));
  // msiexec reads the raw line: the property must be there with its empty quotes.
  EXPECT_TRUE(recording.command_line.ends_with(
      " /i \"" + package + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""))
      << recording.command_line;
}

TEST_F(InstallerLaunchTest, AMissingInstallerIsReportedAndStartsNothing) {
  EXPECT_THROW(make_installer_launcher()->launch(folder.file("missing.exe"), {"/P"}),
               PlatformError);
}

TEST(InstallerPlatform, LooksUpTheNsisEntryBeforeThePlainOne) {
  const InstallerPlatform platform = installer_platform();
  EXPECT_EQ(platform.manifest_keys,
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_TRUE(platform.starts_installers);
}

// ShellExecuteW wants COM on its thread, and the command worker that opens
// addresses and starts installers never made an apartment.
TEST(ComApartment, GivesAThreadWithoutOneAnApartmentForItsLifeOnly) {
  std::thread([] {
    {
      const ComApartment apartment;
      // In a single-threaded apartment now: another initialisation only counts.
      const HRESULT inside = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      EXPECT_EQ(inside, S_FALSE);
      if (SUCCEEDED(inside)) CoUninitialize();
    }
    // Gone with it: the thread may join the multithreaded apartment now, and
    // one made there is left as it is.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    { const ComApartment kept; }
    const HRESULT still = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(still, S_FALSE);
    if (SUCCEEDED(still)) CoUninitialize();
    CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace quorvane
