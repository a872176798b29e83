// What the window program tells the system about itself.
#include <gtest/gtest.h>

#include <shobjidl.h>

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

}  // namespace
}  // namespace quorvane
