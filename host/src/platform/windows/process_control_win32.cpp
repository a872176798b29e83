#include "process_control_win32.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "../platform.h"
#include "../platform_error.h"
#include "single_instance_win32.h"
#include "windows_text.h"

namespace quorvane {

namespace {

std::wstring running_program_wide_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw PlatformError(last_error_text("Cannot find the program file"));
    // A full buffer means the path was cut short.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

class Win32ProcessControl final : public ProcessControl {
 public:
  // ExitProcess, not exit: it is asked for from a worker thread (the page's
  // process.exit, an update's installer started) while the window and the
  // watcher still run; static destructors must not run under them.
  void exit(int code) override {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
  }

  void relaunch() override {
    const std::wstring program = running_program_wide_path();
    std::wstring command_line = L"\"" + program + L"\"";
    // The new copy must become the running one, not hand over to this one.
    release_program_instance();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
      throw PlatformError(last_error_text("Cannot relaunch"));
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    exit(0);
  }
};

}  // namespace

std::string running_program_path() {
  auto path = to_utf8(running_program_wide_path());
  if (!path) throw PlatformError("Cannot find the program file: its name is not valid Unicode");
  return *path;
}

std::unique_ptr<ProcessControl> make_process_control() {
  return std::make_unique<Win32ProcessControl>();
}

}  // namespace quorvane
