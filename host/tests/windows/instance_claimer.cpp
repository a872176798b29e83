// Starts as another copy of a program with the application id given as its
// argument: exits 10 when it became the running copy, 0 when it handed over.
#include <windows.h>

#include <shellapi.h>

#include "platform/windows/single_instance_win32.h"

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 64;
  const auto start = quorvane::claim_program_instance(arguments[1], [] {});
  return start == quorvane::InstanceStart::first ? 10 : 0;
}
