#include "single_instance_win32.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "windows_text.h"

namespace quorvane {

namespace {

// Marks our WM_COPYDATA among any other program's.
constexpr ULONG_PTR handover_tag = 0x51564831;  // "QVH1"
constexpr UINT handover_timeout_ms = 5000;
// A copy that holds the mutex but shows no handover window is being released or
// is ending: the claim is tried again for this long before handing over blind.
constexpr int claim_attempts = 20;
constexpr DWORD claim_retry_ms = 100;

struct Claim {
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  std::function<void()> on_later_start;
};

// Process-wide like the instance it stands for.
Claim claim;

std::wstring handover_class(std::wstring_view application_id) {
  return std::wstring(application_id) + L".instance";
}

LRESULT CALLBACK handover_window_procedure(HWND window, UINT message, WPARAM w_param,
                                           LPARAM l_param) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l_param);
    if (data != nullptr && data->dwData == handover_tag) {
      // The arguments and the folder of the later start are not used.
      if (claim.on_later_start) claim.on_later_start();
      return TRUE;
    }
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

HWND create_handover_window(const std::wstring& class_name) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = handover_window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name.c_str();
  RegisterClassExW(&window_class);  // fails harmlessly when registered before
  HWND window = CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
  // A copy running elevated (started as administrator) would otherwise refuse
  // the handover of a normal start: the system keeps messages of a process of
  // lower integrity from its windows.
  if (window != nullptr) ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return window;
}

// The working folder, then each argument, every one ended by a NUL.
std::wstring handover_message() {
  std::wstring message;
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  folder.resize(GetCurrentDirectoryW(size, folder.data()));
  message += folder;
  message.push_back(L'\0');
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; arguments != nullptr && i < count; ++i) {
    message += arguments[i];
    message.push_back(L'\0');
  }
  LocalFree(arguments);
  return message;
}

// A copy that hangs or ends meanwhile gets no answer through: this start ends
// all the same, since a copy runs (or just ran), and says why.
InstanceClaim hand_over(HWND running) {
  // This start is what the pilot just did, so it may let the running copy take
  // the foreground.
  DWORD running_process = 0;
  GetWindowThreadProcessId(running, &running_process);
  AllowSetForegroundWindow(running_process);
  std::wstring message = handover_message();
  COPYDATASTRUCT data{handover_tag, static_cast<DWORD>(message.size() * sizeof(wchar_t)),
                      message.data()};
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG, handover_timeout_ms, &result) == 0) {
    return {InstanceStart::handover_failed, last_error_text("The running copy did not answer")};
  }
  if (result != TRUE) {
    return {InstanceStart::handover_failed, "The running copy did not take the start"};
  }
  return {InstanceStart::handed_over, {}};
}

}  // namespace

InstanceClaim claim_program_instance(std::wstring_view application_id,
                                     std::function<void()> on_later_start) {
  const std::wstring class_name = handover_class(application_id);
  const std::wstring mutex_name = L"Local\\" + std::wstring(application_id);
  for (int attempt = 1;; ++attempt) {
    // The window is up before the mutex says that a copy runs, so a later start
    // that sees the mutex finds the window too.
    HWND window = create_handover_window(class_name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    const DWORD error = GetLastError();
    if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
      claim = {mutex, window, std::move(on_later_start)};
      return {InstanceStart::first, {}};
    }
    if (mutex != nullptr) CloseHandle(mutex);
    if (window != nullptr) DestroyWindow(window);
    HWND running = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr);
    if (running != nullptr) return hand_over(running);
    if (attempt == claim_attempts) {
      return {InstanceStart::handover_failed, "The running copy shows no window to hand over to"};
    }
    Sleep(claim_retry_ms);
  }
}

void release_program_instance() {
  // Only the mutex goes: a new copy then claims the instance for itself. The
  // window stays (it belongs to the UI thread, and this may run on another) and
  // goes with this process, which is ending.
  if (HANDLE mutex = std::exchange(claim.mutex, nullptr)) CloseHandle(mutex);
}

}  // namespace quorvane
