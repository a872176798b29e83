// Tells the top-level window titled by the argument what Windows tells every
// program at a shutdown, or when the restart manager closes it for an update:
// WM_QUERYENDSESSION, then WM_ENDSESSION. Exits 0 when the window agreed to
// end, 2 when it refused, 1 when no such window exists.
#include <windows.h>

#include <shellapi.h>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 64;
  HWND window = FindWindowW(nullptr, arguments[1]);
  if (window == nullptr) return 1;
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
