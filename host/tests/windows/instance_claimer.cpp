// Starts as another copy of a program with the application id given as its
// argument: exits 10 when it became the running copy, 0 when it handed over,
// 11 when the running copy did not take the start (why on standard error).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "platform/windows/single_instance_win32.h"

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 64;
  const auto claim = quorvane::claim_program_instance(arguments[1], [] {});
  switch (claim.start) {
    case quorvane::InstanceStart::first:
      return 10;
    case quorvane::InstanceStart::handed_over:
      return 0;
    case quorvane::InstanceStart::handover_failed:
      std::fprintf(stderr, "%s\n", claim.failure.c_str());
      return 11;
  }
  return 64;
}
