// Prints the texts of the top-level window titled by the argument and of all
// its child windows, one a line (UTF-8): how the tests read a dialog that Wine
// draws. Exits 1 when no such window exists.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/windows/windows_text.h"

namespace {

BOOL CALLBACK print_text(HWND window, LPARAM) {
  wchar_t text[4096];
  if (GetWindowTextW(window, text, 4096) > 0) {
    std::printf("%s\n", quorvane::to_utf8(text).value_or("?").c_str());
  }
  return TRUE;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 64;
  HWND window = FindWindowW(nullptr, arguments[1]);
  if (window == nullptr) return 1;
  print_text(window, 0);
  EnumChildWindows(window, print_text, 0);
  return 0;
}
