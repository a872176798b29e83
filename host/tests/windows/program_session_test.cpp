// What the window program tells the system about itself.
#include <gtest/gtest.h>

#include <shobjidl.h>

#include <cwctype>
#include <string>

#include "platform/windows/program_session_win32.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

TEST(ProgramSession, TheArgumentsAreWhatFollowsTheProgramsName) {
  struct Case {
    std::wstring command_line;
    std::wstring arguments;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\Quorvane\\quorvane.exe\" --x \"a b\"", L"--x \"a b\""},
      {L"\"C:\\Programs\\quorvane.exe\"", L""},
      {L"\"C:\\Programs\\quorvane.exe\"   \t", L""},
      {L"C:\\Programs\\quorvane.exe\t/y", L"/y"},
      {L"quorvane.exe", L""},
      {L"\"C:\\odd\\quorvane.exe", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::wstring(arguments_of(c.command_line)), c.arguments)
        << testing::utf8(c.command_line);
  }
}

// Wine takes both and keeps neither (its readers answer E_NOTIMPL): what was
// registered is compared where the system can tell it.
TEST(ProgramSession, TheProgramsOwnIdAndRestartAreRegisteredWithTheSystem) {
  ASSERT_EQ(set_application_user_model_id(L"com.ostrel.quorvane"), S_OK);
  PWSTR id = nullptr;
  if (GetCurrentProcessExplicitAppUserModelID(&id) != E_NOTIMPL) {
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::wstring(id), L"com.ostrel.quorvane");
    CoTaskMemFree(id);
  }

  ASSERT_EQ(register_restart_after_update(), S_OK);
  wchar_t arguments[1024] = {};
  DWORD size = 1024;
  DWORD flags = 0;
  if (GetApplicationRestartSettings(GetCurrentProcess(), arguments, &size, &flags) != E_NOTIMPL) {
    EXPECT_EQ(std::wstring(arguments), std::wstring(arguments_of(GetCommandLineW())));
    EXPECT_EQ(flags, static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT));
  }
}

// An old copy still ending, as a relaunch or an update leaves one for a moment.
TEST(ProgramSession, AnotherProcessOfTheSameProgramFileIsFoundButNotThisOne) {
  const std::wstring program = testing::wide(testing::build_file(KEEPS_RUNNING_PATH));
  wchar_t own[MAX_PATH * 4];
  ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH * 4), 0u);
  EXPECT_FALSE(program_runs_elsewhere(own));
  EXPECT_FALSE(program_runs_elsewhere(program));

  std::wstring command_line = L"\"" + program + L"\" 40";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // In this process's console: a new one (CREATE_NO_WINDOW) would have Wine
  // start a console host for it.
  ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &started));
  CloseHandle(started.hThread);
  std::wstring other_case = program;
  for (wchar_t& c : other_case) c = static_cast<wchar_t>(towupper(c));
  EXPECT_TRUE(testing::wait_until([&] { return program_runs_elsewhere(other_case); }));
  TerminateProcess(started.hProcess, 0);
  WaitForSingleObject(started.hProcess, 10000);
  CloseHandle(started.hProcess);
  EXPECT_FALSE(program_runs_elsewhere(program));
}

}  // namespace
}  // namespace quorvane
