#include <gtest/gtest.h>

#include "platform/windows/single_instance_win32.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::build_file;

// Not the program's own id: a copy of Quorvane running meanwhile stays apart.
constexpr const wchar_t* test_id = L"com.ostrel.quorvane.single-instance-test";

// Starts a second copy and, when `answering`, runs this thread's messages
// meanwhile (the handover arrives as one), answering its exit code.
int start_second_copy(bool answering = true) {
  const std::wstring program = testing::wide(build_file(INSTANCE_CLAIMER_PATH));
  std::wstring command_line = L"\"" + program + L"\" " + test_id;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return -1;
  }
  CloseHandle(started.hThread);
  const DWORD deadline = GetTickCount() + 30000;
  if (!answering) WaitForSingleObject(started.hProcess, 30000);
  while (MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, 1000, QS_ALLINPUT) !=
             WAIT_OBJECT_0 &&
         GetTickCount() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  DWORD code = 0;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  return static_cast<int>(code);
}

TEST(SingleInstance, ALaterStartHandsOverUntilTheRunningCopyReleasesTheClaim) {
  int later_starts = 0;
  ASSERT_EQ(claim_program_instance(test_id, [&] { ++later_starts; }).start, InstanceStart::first);

  EXPECT_EQ(start_second_copy(), 0);
  EXPECT_EQ(later_starts, 1);
  EXPECT_EQ(start_second_copy(), 0);
  EXPECT_EQ(later_starts, 2);

  // A running copy that takes no messages (hung, or refusing them) is not
  // brought forward: the later start says so and still ends.
  EXPECT_EQ(start_second_copy(false), 11);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  const int before_release = later_starts;

  // As a relaunch does before it starts the new copy.
  release_program_instance();
  EXPECT_EQ(start_second_copy(), 10);
  EXPECT_EQ(later_starts, before_release);
}

}  // namespace
}  // namespace quorvane
