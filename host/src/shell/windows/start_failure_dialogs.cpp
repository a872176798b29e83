#include "start_failure_dialogs.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "platform/url_opener.h"
#include "platform/windows/windows_text.h"

namespace quorvane {

namespace {

constexpr const wchar_t* download_page =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_notification(HWND, UINT notification, WPARAM, LPARAM l_param,
                                        LONG_PTR data) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    auto url = to_utf8(reinterpret_cast<const wchar_t*>(l_param));
    // A browser that does not start leaves the dialog as it is: its text still
    // names the address.
    try {
      if (url) reinterpret_cast<UrlOpener*>(data)->open_url(*url);
    } catch (const std::exception&) {
    }
  }
  return S_OK;  // also for the link: the dialog stays open
}

// Links in the text only with a `callback` that follows them. Nothing to do
// when a dialog cannot be shown: the start fails all the same.
void show_error_dialog(const std::wstring& text, PFTASKDIALOGCALLBACK callback, LONG_PTR data) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags =
      TDF_ALLOW_DIALOG_CANCELLATION | (callback != nullptr ? TDF_ENABLE_HYPERLINKS : 0);
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszContent = text.c_str();
  config.pfCallback = callback;
  config.lpCallbackData = data;
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace

void show_missing_runtime_dialog(UrlOpener& opener) {
  const std::wstring text = std::wstring(L"Could not find the WebView2 Runtime.\n\n") +
                            L"Make sure it is installed or download it from <a href=\"" +
                            download_page + L"\">" + download_page + L"</a>\n\n" +
                            L"You may have it installed on another user account, but it is not "
                            L"available for this one.";
  show_error_dialog(text, on_dialog_notification, reinterpret_cast<LONG_PTR>(&opener));
}

void show_start_failure_dialog(const std::string& reason) {
  show_error_dialog(L"Running the application failed.\n\n" +
                        to_wide(reason).value_or(L"(the reason is not readable text)"),
                    nullptr, 0);
}

}  // namespace quorvane
