// Stands in for WebView2Loader.dll beside a copy of quorvane.exe: a runtime
// that is there but whose environment never comes, so the program shows its
// window and runs its message loop without a web view, as it does while a real
// runtime starts.
#include <windows.h>

#include <cstring>

extern "C" __declspec(dllexport) HRESULT
    GetAvailableCoreWebView2BrowserVersionString(const wchar_t*, wchar_t** version) {
  static const wchar_t text[] = L"0.0.0.1";
  *version = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof text));
  if (*version == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*version, text, sizeof text);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT
    CreateCoreWebView2EnvironmentWithOptions(const wchar_t*, const wchar_t*, void*, void*) {
  return S_OK;
}
