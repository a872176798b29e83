/*
 * Binds the WebView2 loader DLL at run time: the constructor loads it and resolves both entries
 * once, and the two methods only call through those pointers, which hold until the destructor
 * frees the module.
 */
#include "webview2_loader.h"

#include <string>

#include "com_callback.h"
#include "platform/platform_error.h"
#include "platform/windows/process_control_win32.h"
#include "platform/windows/windows_text.h"

namespace quorvane {

namespace {

// The caller supplies the function type; nothing checks it against the DLL's real signature.
template <class Function>
Function entry(HMODULE module, const char* name) {
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) {
    throw PlatformError(std::string("WebView2Loader.dll has no entry ") + name);
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

WebView2Loader::WebView2Loader() {
  std::wstring path = to_wide_or_throw(running_program_path(), "the program path");
  // Keeps the last separator: C:\Q\app.exe becomes C:\Q\. With no separator, npos + 1 wraps to 0
  // and empties the path.
  path.resize(path.find_last_of(L"\\/") + 1);
  path += L"WebView2Loader.dll";
  module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module_ == nullptr) {
    throw PlatformError(
        last_error_text("WebView2Loader.dll beside the program could not be loaded"));
  }
  create_environment_ =
      entry<CreateEnvironment>(module_, "CreateCoreWebView2EnvironmentWithOptions");
  available_version_ = entry<GetVersion>(module_, "GetAvailableCoreWebView2BrowserVersionString");
}

WebView2Loader::~WebView2Loader() { FreeLibrary(module_); }

bool WebView2Loader::runtime_available() const {
  CoTaskText version;
  // Success without a version text also counts as no runtime.
  return SUCCEEDED(available_version_(nullptr, version.out())) && !version.empty();
}

HRESULT WebView2Loader::create_environment(
    const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  // Passes the same null browser folder as runtime_available, so both look for the same runtime;
  // the environment itself arrives through done.
  return create_environment_(nullptr, user_data_folder, options, done);
}

}  // namespace quorvane
