// Tells the top-level window titled by the first argument what the system
// would: "minimize" minimizes it; "end-session" is what Windows tells every
// program at a shutdown, or when the restart manager closes it for an update
// (WM_QUERYENDSESSION, then WM_ENDSESSION). Exits 0 when done (the window agreed
// to end), 2 when the window refused to end, 1 when no such window exists.
#include <windows.h>

#include <shellapi.h>

#include <string>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return 64;
  HWND window = FindWindowW(nullptr, arguments[1]);
  if (window == nullptr) return 1;
  const std::wstring what = arguments[2];
  if (what == L"minimize") {
    ShowWindow(window, SW_MINIMIZE);
    return 0;
  }
  if (what != L"end-session") return 64;
  DWORD_PTR agreed = FALSE;
  if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                          5000, &agreed) == 0 ||
      agreed == FALSE) {
    SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    return 2;
  }
  SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 5000,
                      nullptr);
  return 0;
}
