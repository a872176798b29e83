// Stands in for WebView2Loader.dll beside a copy of quorvane.exe: a runtime
// whose environment, controller and web view are doubles that answer from the
// message loop, as the runtime does, and write what the program asks of them,
// one line each, to the file QUORVANE_RUNTIME_LOG names. The page never loads.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "webview2_doubles.h"

namespace {

using namespace quorvane::testing;

void note(const std::string& line) {
  wchar_t path[MAX_PATH * 4];
  if (GetEnvironmentVariableW(L"QUORVANE_RUNTIME_LOG", path, MAX_PATH * 4) == 0) return;
  if (FILE* log = _wfopen(path, L"ab")) {  // binary: lines end with \n alone
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// Runs `task` from the message loop of this thread after `ms` milliseconds.
std::map<UINT_PTR, std::function<void()>> tasks;
void CALLBACK run_task(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto task = std::move(tasks[timer]);
  tasks.erase(timer);
  task();
}
void later(UINT ms, std::function<void()> task) {
  tasks[SetTimer(nullptr, 0, ms, run_task)] = std::move(task);
}

struct WebView : WebViewDouble {
  UINT scripts = 0;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    note("script added");
    handler->AddRef();
    // The last one added is the first to be ready.
    later(400 - 100 * scripts++, [handler] {
      note("script ready");
      handler->Invoke(S_OK, L"id");
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) override {
    note("navigate");
    return S_OK;
  }
} web_view;

struct Controller : ControllerDouble {
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = &web_view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    note(visible ? "visible" : "hidden");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    note(bounds.right > bounds.left && bounds.bottom > bounds.top ? "bounds" : "bounds empty");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    note("close");
    return S_OK;
  }
} controller;

struct Environment : EnvironmentDouble {
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    handler->AddRef();
    later(50, [handler] {
      note("controller");
      handler->Invoke(S_OK, &controller);
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return S_OK;
  }
} environment;

}  // namespace

extern "C" __declspec(dllexport) HRESULT
    GetAvailableCoreWebView2BrowserVersionString(const wchar_t*, wchar_t** version) {
  static const wchar_t text[] = L"0.0.0.1";
  *version = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof text));
  if (*version == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*version, text, sizeof text);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT CreateCoreWebView2EnvironmentWithOptions(
    const wchar_t*, const wchar_t*, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  handler->AddRef();
  later(50, [handler] {
    handler->Invoke(S_OK, &environment);
    handler->Release();
  });
  return S_OK;
}
