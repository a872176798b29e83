// The NSIS installer under Wine, with the command-line recorder standing in for
// quorvane.exe: a silent install, an update in place as the updater starts it
// (/P /R /UPDATE /ARGS), the wait for a running program and the giving up on it,
// the refusal without a WebView2 runtime, and a silent uninstall that keeps the
// settings and the token.
#include <windows.h>

#include <shlobj.h>
#include <wrl/client.h>

// After the shell's headers, which they build on.
#include <propkey.h>
#include <propvarutil.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::path_exists;
using testing::wait_until;
using testing::wide;

const wchar_t* const uninstall_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane";
const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Where the WebView2 runtime registers itself for the user.
const wchar_t* const webview2_user_key =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::string known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) return {};
  std::string text = testing::utf8(path);
  CoTaskMemFree(path);
  return text;
}

std::optional<std::wstring> registry_text(const wchar_t* key, const wchar_t* name) {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

// The application user model id a shortcut carries (empty when none), or
// nullopt where the system cannot tell: Wine's shortcuts take the property and
// keep nothing (their GetValue answers E_NOTIMPL).
std::optional<std::wstring> shortcut_app_id(const std::string& shortcut) {
  using Microsoft::WRL::ComPtr;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  ComPtr<IPropertyStore> properties;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.GetAddressOf()))) ||
      FAILED(
          link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.GetAddressOf()))) ||
      FAILED(file->Load(wide(shortcut).c_str(), STGM_READ)) ||
      FAILED(link->QueryInterface(IID_IPropertyStore,
                                  reinterpret_cast<void**>(properties.GetAddressOf())))) {
    return std::wstring();
  }
  PROPVARIANT value;
  PropVariantInit(&value);
  const HRESULT result = properties->GetValue(PKEY_AppUserModel_ID, &value);
  if (result == E_NOTIMPL) return std::nullopt;
  std::wstring id = SUCCEEDED(result) && value.vt == VT_LPWSTR ? value.pwszVal : L"";
  PropVariantClear(&value);
  return id;
}

bool registry_key_exists(const wchar_t* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

void set_registry_text(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_install();
    // Wine has no WebView2 runtime; the installer looks for its registration.
    set_registry_text(webview2_user_key, L"pv", L"131.0.2903.70");
    ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_RECORD_TO", wide(record).c_str()));
  }
  void TearDown() override {
    for (const auto& process : started_processes) {
      if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
      }
    }
    remove_install();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Quorvane");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, approved_key, L"Quorvane");
  }

  // What an earlier test or run may have left: files, shortcut and entries.
  void remove_install() {
    testing::remove_tree(install_dir);
    DeleteFileW(wide(shortcut).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, uninstall_key);
  }

  int run_setup(const std::string& arguments) {
    return testing::run_program(testing::build_file(INSTALLER_PATH), arguments,
                                std::chrono::seconds(60));
  }

  // The uninstaller copies itself to the temporary folder and runs from there, so
  // its own process ends before the work is done: wait for the entry to go.
  void run_uninstaller_silently() {
    ASSERT_EQ(testing::run_program(install_dir + "\\uninstall.exe", "/S"), 0);
    ASSERT_TRUE(
        wait_until([&] { return !registry_key_exists(uninstall_key); }, std::chrono::seconds(60)));
    ASSERT_TRUE(wait_until([&] { return !path_exists(install_dir + "\\uninstall.exe"); }));
  }

  // Starts a program that this test ends at the latest in TearDown, so a failed
  // check leaves nothing running for the next test.
  HANDLE start(const std::string& file, const std::string& arguments) {
    std::wstring command_line = L"\"" + wide(file) + L"\" " + wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(wide(file).c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started));
    CloseHandle(started.hThread);
    return started_processes.emplace_back(started.hProcess).get();
  }

  // Puts a program that runs until it is ended in the place of `program` and
  // starts it there.
  HANDLE start_program_that_keeps_running(const std::string& program) {
    EXPECT_TRUE(CopyFileW(wide(testing::build_file(KEEPS_RUNNING_PATH)).c_str(),
                          wide(program).c_str(), FALSE));
    return start(program, "");
  }

  // Each file of a folder (not its subfolders) with its content.
  static std::map<std::string, std::string> folder_contents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return contents;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::string name = testing::utf8(found.cFileName);
      contents[name] = testing::read_whole_file(folder + "\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return contents;
  }

  // The texts of the process's top-level windows and their children, one a line;
  // `window` is set to the last window whose texts mention that Quorvane runs.
  static std::string texts_of_windows_of(DWORD process, HWND* window) {
    struct Search {
      DWORD process;
      HWND* window;
      std::string texts;
    } search{process, window, {}};
    EnumWindows(
        [](HWND top, LPARAM data) -> BOOL {
          auto& search = *reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(top, &owner);
          if (owner != search.process) return TRUE;
          std::string texts;
          const auto add_text = [](HWND each, LPARAM into) -> BOOL {
            wchar_t text[4096];
            if (GetWindowTextW(each, text, 4096) > 0) {
              *reinterpret_cast<std::string*>(into) += testing::utf8(text) + "\n";
            }
            return TRUE;
          };
          add_text(top, reinterpret_cast<LPARAM>(&texts));
          EnumChildWindows(top, add_text, reinterpret_cast<LPARAM>(&texts));
          if (texts.find("Quorvane läuft noch") != std::string::npos) *search.window = top;
          search.texts += texts;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.texts;
  }

  // The arguments the program was started with, as the C runtime splits them.
  std::vector<std::string> started_program_arguments() {
    std::vector<std::string> lines;
    const std::string text = testing::read_whole_file(record);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines.size() < 2 ? std::vector<std::string>{}
                            : std::vector<std::string>(lines.begin() + 2, lines.end());
  }

  const std::string install_dir = known_folder(FOLDERID_LocalAppData) + "\\Programs\\Quorvane";
  const std::string shortcut = known_folder(FOLDERID_Programs) + "\\Quorvane.lnk";
  testing::TempFolder folder{"quorvane-installer-test"};
  std::vector<UniqueHandle> started_processes;
  const std::string record = folder.file("started.txt");
};

TEST_F(InstallerTest, SilentInstall_PutsProgramShortcutAndUninstallEntryForTheUser) {
  ASSERT_EQ(run_setup("/S"), 0);
  EXPECT_TRUE(path_exists(install_dir + "\\quorvane.exe"));
  EXPECT_TRUE(path_exists(install_dir + "\\uninstall.exe"));
  EXPECT_TRUE(path_exists(shortcut));
  // The id the program gives its windows, so the taskbar takes both for one.
  EXPECT_EQ(shortcut_app_id(shortcut).value_or(L"com.ostrel.quorvane"), L"com.ostrel.quorvane");
  const std::wstring dir = wide(install_dir);
  const struct {
    const wchar_t* name;
    std::wstring value;
  } expected[] = {
      {L"DisplayName", L"Quorvane"},
      {L"DisplayVersion", L"0.2.2"},
      {L"Publisher", L"ostrel"},
      {L"DisplayIcon", dir + L"\\quorvane.exe,0"},
      {L"InstallLocation", dir},
      {L"UninstallString", L"\"" + dir + L"\\uninstall.exe\""},
      {L"QuietUninstallString", L"\"" + dir + L"\\uninstall.exe\" /S"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(registry_text(uninstall_key, name), value) << testing::utf8(name);
  }
  DWORD size_kb = 0;
  DWORD bytes = sizeof size_kb;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, uninstall_key, L"EstimatedSize", RRF_RT_REG_DWORD,
                         nullptr, &size_kb, &bytes),
            ERROR_SUCCESS);
  EXPECT_GT(size_kb, 0u);
  // A silent install starts nothing.
  EXPECT_FALSE(path_exists(record));
}

TEST_F(InstallerTest, UpdateAsTheUpdaterStartsIt_KeepsAutostartAndShortcutsAndStartsTheProgram) {
  ASSERT_EQ(run_setup("/S"), 0);
  const std::wstring autostart = L"\"" + wide(install_dir) + L"\\quorvane.exe\" ";
  set_registry_text(run_key, L"Quorvane", autostart);
  // The player removed the Start-menu entry: an update does not bring it back.
  ASSERT_TRUE(DeleteFileW(wide(shortcut).c_str()));

  ASSERT_EQ(run_setup("/P /R /UPDATE /ARGS --x \"two words\""), 0);
  ASSERT_TRUE(wait_until([&] { return path_exists(record); }));
  EXPECT_EQ(started_program_arguments(), (std::vector<std::string>{"--x", "two words"}));
  EXPECT_EQ(registry_text(run_key, L"Quorvane"), autostart);
  EXPECT_FALSE(path_exists(shortcut));
  EXPECT_EQ(registry_text(uninstall_key, L"InstallLocation"), wide(install_dir));
}

TEST_F(InstallerTest, WaitsForTheRunningProgramToEndBeforeReplacingIt) {
  ASSERT_EQ(run_setup("/S"), 0);
  const std::string program = install_dir + "\\quorvane.exe";
  HANDLE running = start_program_that_keeps_running(program);
  HANDLE setup = start(testing::build_file(INSTALLER_PATH), "/S");
  EXPECT_EQ(WaitForSingleObject(setup, 3000), static_cast<DWORD>(WAIT_TIMEOUT));

  TerminateProcess(running, 0);
  WaitForSingleObject(running, 10000);
  ASSERT_EQ(WaitForSingleObject(setup, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 1;
  GetExitCodeProcess(setup, &code);
  EXPECT_EQ(code, 0u);
  // The installer's own program is back in place.
  EXPECT_EQ(testing::read_whole_file(program),
            testing::read_whole_file(testing::build_file(COMMAND_LINE_RECORDER_PATH)));
}

// The installer here is 0.2.3 built to give up after two seconds instead of
// thirty. Passive (as the updater starts it) it says why in a dialog; silent it
// only ends with 4.
TEST_F(InstallerTest, GivesUpWhenTheProgramDoesNotEnd_SaysWhyAndChangesNothing) {
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "silent");
    ASSERT_EQ(run_setup("/S"), 0);
    HANDLE running = start_program_that_keeps_running(install_dir + "\\quorvane.exe");
    const auto before = folder_contents(install_dir);

    HANDLE setup = start(testing::build_file(IMPATIENT_INSTALLER_PATH),
                         passive ? "/P /R /UPDATE /ARGS --x" : "/S /UPDATE");
    if (passive) {
      HWND dialog = nullptr;
      std::string shown;
      ASSERT_TRUE(wait_until(
          [&] {
            shown = texts_of_windows_of(GetProcessId(setup), &dialog);
            return shown.find("Quorvane läuft noch") != std::string::npos;
          },
          std::chrono::seconds(60)))
          << shown;
      EXPECT_NE(shown.find("Bitte Quorvane schließen und dann erneut versuchen."),
                std::string::npos)
          << shown;
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    ASSERT_EQ(WaitForSingleObject(setup, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(setup, &code);
    EXPECT_EQ(code, 4u);

    EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(folder_contents(install_dir) == before);
    EXPECT_EQ(registry_text(uninstall_key, L"DisplayVersion"), L"0.2.2");
    EXPECT_FALSE(path_exists(record));
    TerminateProcess(running, 0);
    WaitForSingleObject(running, 10000);
    remove_install();
  }
}

TEST_F(InstallerTest, WithoutWebView2Runtime_InstallsNothing) {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
  EXPECT_EQ(run_setup("/S"), 3);
  EXPECT_FALSE(path_exists(install_dir + "\\quorvane.exe"));
  EXPECT_FALSE(path_exists(install_dir + "\\uninstall.exe"));
  EXPECT_FALSE(path_exists(shortcut));
  EXPECT_FALSE(registry_key_exists(uninstall_key));
}

TEST_F(InstallerTest,
       SilentUninstall_RemovesProgramEntriesAndWebViewProfile_KeepsSettingsAndToken) {
  ASSERT_EQ(run_setup("/S"), 0);
  set_registry_text(run_key, L"Quorvane", L"\"" + wide(install_dir) + L"\\quorvane.exe\" ");
  const BYTE approved[12] = {2};
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, approved_key, L"Quorvane", REG_BINARY, approved,
                            sizeof approved),
            ERROR_SUCCESS);
  const auto files = make_file_system();
  const std::string settings_dir = known_folder(FOLDERID_RoamingAppData) + "\\com.ostrel.quorvane";
  files->create_directories(settings_dir);
  testing::write_file(settings_dir + "\\config.json", R"({"crew":"veldmark"})");
  const auto credentials = make_credential_store();
  credentials->write_token("vdk_kept_token");
  // The web view's profile, as the engine leaves it.
  const std::string profile_dir = known_folder(FOLDERID_LocalAppData) + "\\com.ostrel.quorvane";
  files->create_directories(profile_dir + "\\EBWebView\\Default\\Cache");
  testing::write_file(profile_dir + "\\EBWebView\\Default\\Cache\\data_0", "cache");
  EXPECT_TRUE(path_exists(install_dir + "\\WebView2Loader.dll"));

  run_uninstaller_silently();
  EXPECT_FALSE(path_exists(install_dir + "\\quorvane.exe"));
  EXPECT_FALSE(path_exists(profile_dir));
  EXPECT_FALSE(path_exists(install_dir));
  EXPECT_FALSE(path_exists(shortcut));
  EXPECT_FALSE(registry_text(run_key, L"Quorvane"));
  BYTE left[12];
  DWORD size = sizeof left;
  EXPECT_NE(
      RegGetValueW(HKEY_CURRENT_USER, approved_key, L"Quorvane", RRF_RT_ANY, nullptr, left, &size),
      ERROR_SUCCESS);
  EXPECT_EQ(testing::read_whole_file(settings_dir + "\\config.json"), R"({"crew":"veldmark"})");
  EXPECT_EQ(credentials->read_token(), "vdk_kept_token");

  credentials->delete_token();
  testing::remove_tree(settings_dir);
}

// The browser's helper processes may hold files of the profile for a moment
// after the program has ended, as a file opened without delete sharing does
// here: the uninstaller tries the folder again until it is free.
TEST_F(InstallerTest, SilentUninstall_RemovesTheWebViewProfileOnceItsFilesAreFree) {
  ASSERT_EQ(run_setup("/S"), 0);
  const std::string profile_dir = known_folder(FOLDERID_LocalAppData) + "\\com.ostrel.quorvane";
  make_file_system()->create_directories(profile_dir + "\\EBWebView\\Default");
  const std::string cookies = profile_dir + "\\EBWebView\\Default\\Cookies";
  testing::write_file(cookies, "held");
  HANDLE held = CreateFileW(wide(cookies).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  ASSERT_EQ(testing::run_program(install_dir + "\\uninstall.exe", "/S"), 0);
  // The program's files go first, then the profile is tried.
  EXPECT_TRUE(wait_until([&] { return !path_exists(install_dir + "\\quorvane.exe"); },
                         std::chrono::seconds(60)));
  Sleep(2000);
  EXPECT_TRUE(path_exists(cookies));
  EXPECT_TRUE(registry_key_exists(uninstall_key));  // still at work
  CloseHandle(held);
  EXPECT_TRUE(
      wait_until([&] { return !registry_key_exists(uninstall_key); }, std::chrono::seconds(30)));
  EXPECT_FALSE(path_exists(profile_dir));
  EXPECT_FALSE(path_exists(install_dir));
}

}  // namespace
}  // namespace quorvane
