// Stands in for WebView2Loader.dll beside a copy of quorvane.exe: a runtime
// whose environment, controller and web view are doubles that answer from the
// message loop, as the runtime does, and write what the program asks of them,
// one line each, to the file QUORVANE_RUNTIME_LOG names. No page runs: the
// first navigation reports success, and then the browser process ends once;
// its environment says all its processes have ended three seconds after the web
// view was closed, and a new environment notes how long after the close it was
// asked for ("waited <ms>").
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <wrl/client.h>

#include "webview2_doubles.h"

namespace {

using namespace quorvane::testing;

// Opens and closes the log for each line, so what was noted is in the file even if the program is
// ended right after. Without the variable nothing is written.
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
// A timer set with SetTimer repeats, so it is killed before the task runs. The task also leaves
// the map first: it may call later() again, and if the system gives the freed timer id to the new
// task, an erase after the call would drop that one.
void CALLBACK run_task(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto task = std::move(tasks[timer]);
  tasks.erase(timer);
  task();
}
// With no window and id 0, SetTimer picks a new id, which becomes the task's key. run_task is only
// called while this thread dispatches messages, so the entry is in place before its timer can
// fire.
void later(UINT ms, std::function<void()> task) {
  tasks[SetTimer(nullptr, 0, ms, run_task)] = std::move(task);
}

template <class Interface>
using HandlerPointer = Microsoft::WRL::ComPtr<Interface>;

struct NavigationCompleted : Double<ICoreWebView2NavigationCompletedEventArgs> {
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
} navigation_completed;

struct BrowserFailed : Double<ICoreWebView2ProcessFailedEventArgs> {
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    return S_OK;
  }
} browser_failed;

struct BrowserExited : Double<ICoreWebView2BrowserProcessExitedEventArgs> {
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    *kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = 4242;
    return S_OK;
  }
} browser_exited;

// Set when the failure is scheduled, not when it is reported, and never reset: later web views in
// the same process keep running.
bool browser_ended = false;
DWORD closed_at = 0;
HandlerPointer<ICoreWebView2BrowserProcessExitedEventHandler> on_browser_exit;

struct WebView : WebViewDouble {
  UINT scripts = 0;
  HandlerPointer<ICoreWebView2NavigationCompletedEventHandler> on_completed;
  HandlerPointer<ICoreWebView2ProcessFailedEventHandler> on_failed;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    note("script added");
    // The raw pointer is used after this call has returned, so a reference is held until the task
    // has run.
    handler->AddRef();
    // The last one added is the first to be ready.
    later(400 - 100 * (scripts++ % 2), [handler] {
      note("script ready");
      handler->Invoke(S_OK, L"id");
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) override {
    note("navigate");
    later(100, [this] {
      if (on_completed) on_completed->Invoke(this, &navigation_completed);
    });
    // Only the first navigation of the process gets in here. The failure comes about 900 ms after
    // its success (1000 against 100), so the program has already seen the page as loaded.
    if (!browser_ended) {
      browser_ended = true;
      later(1000, [this] {
        note("browser failed");
        if (on_failed) on_failed->Invoke(this, &browser_failed);
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken*) override {
    on_completed = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken*) override {
    on_failed = handler;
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
  HRESULT STDMETHODCALLTYPE Close() override;
} controller;

struct Environment : EnvironmentDouble {
  // ICoreWebView2Environment5 is the interface that has the BrowserProcessExited event; if it were
  // refused here, the program could not register for the exit.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    const bool known = IsEqualIID(id, IID_IUnknown) ||
                       IsEqualIID(id, IID_ICoreWebView2Environment) ||
                       IsEqualIID(id, IID_ICoreWebView2Environment5);
    *object = known ? this : nullptr;
    return known ? S_OK : E_NOINTERFACE;
  }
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
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken*) override {
    on_browser_exit = handler;
    return S_OK;
  }
} environment;

HRESULT Controller::Close() {
  note("close");
  // Only the first close after a navigation starts the countdown; closed_at then stays set, so
  // closing again neither moves the time nor sends a second exit.
  if (browser_ended && closed_at == 0) {
    closed_at = GetTickCount();
    later(3000, [] {
      note("browser exited");
      if (on_browser_exit) on_browser_exit->Invoke(&environment, &browser_exited);
    });
  }
  return S_OK;
}

}  // namespace

// A version text tells the program that a runtime is installed. It comes from CoTaskMemAlloc
// because the caller frees it with CoTaskMemFree; sizeof text includes the terminating null.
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
  note("environment");
  // A close at tick 50000 and a new request at 53020 give "waited 3020"; a value well below 3000
  // shows that the program did not wait for the exit event. The unsigned subtraction stays right
  // when the tick count wraps.
  if (closed_at != 0) note("waited " + std::to_string(GetTickCount() - closed_at));
  handler->AddRef();
  later(50, [handler] {
    handler->Invoke(S_OK, &environment);
    handler->Release();
  });
  return S_OK;
}
