// Stands in for an installer or msiexec: writes the command line it was started
// with, then each argument as the C runtime splits it, one a line (UTF-8), to the
// file named by QUORVANE_RECORD_TO. The file appears whole (written, then renamed).
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/windows/windows_text.h"

int main() {
  wchar_t target[4096];
  const DWORD length = GetEnvironmentVariableW(L"QUORVANE_RECORD_TO", target, 4096);
  if (length == 0 || length >= 4096) return 64;
  const wchar_t* command_line = GetCommandLineW();
  std::string record = quorvane::to_utf8(command_line).value_or("") + "\n";
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(command_line, &count);
  for (int i = 0; arguments != nullptr && i < count; ++i)
    record += quorvane::to_utf8(arguments[i]).value_or("") + "\n";

  const std::wstring partial = std::wstring(target) + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}
