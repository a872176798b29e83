#pragma once

#include <windows.h>

#include "WebView2.h"

namespace quorvane {

// WebView2Loader.dll, loaded from the program's own folder (it ships beside
// quorvane.exe) by its full path, so no other folder's copy is ever taken.
// Its static library is built for another compiler; the DLL's two entries are
// all the program needs.
class WebView2Loader {
 public:
  // Throws PlatformError when the DLL or one of its entries is missing.
  WebView2Loader();
  ~WebView2Loader();
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;

  // False when no WebView2 Runtime is installed for this user (nor a fixed
  // version beside the program).
  bool runtime_available() const;

  HRESULT create_environment(
      const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  HMODULE module_ = nullptr;
  CreateEnvironment create_environment_ = nullptr;
  GetVersion available_version_ = nullptr;
};

}  // namespace quorvane
