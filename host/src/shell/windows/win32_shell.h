#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "platform/url_opener.h"
#include "shell/bridge.h"
#include "shell/crash_reload.h"
#include "shell/message_channel.h"
#include "shell/web_view_backend.h"
#include "web_view_recovery.h"
#include "webview2_events.h"
#include "webview2_loader.h"

namespace quorvane {

// The window shell on Win32 + WebView2: the single-instance claim, the window
// "main" with its web view, the program's assets under http://quorvane.localhost
// and the bridge over the web view's messages. Constructed on the UI thread.
class Win32Shell final : public WebViewBackend {
 public:
  Win32Shell();
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  // Runs until the window is closed: 0, or 101 after writing why to stderr
  // and telling the pilot in a dialog (no WebView2 Runtime; no loader; a web
  // view that cannot be made or dies before its page has loaded). A second start hands over to the
  // running copy and returns 0 before any window exists.
  int run(Bridge& bridge);

  void dispatch(std::function<void()> task) override;
  void emit_event(std::string_view event, std::string payload_lines,
                  std::function<void()> taken) override;
  void on_page_replaced(std::string event, std::function<void()> replaced) override;

  // A parser worker the page gave up: the engine WebView2 is built on stops a
  // running regular expression when its worker is terminated, so the page
  // keeps its process.
  void end_page_process() {}

  // The window "main", or nullptr before it exists.
  HWND main_window() const { return window_; }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w_param,
                                           LPARAM l_param);
  LRESULT on_main_window_message(UINT message, WPARAM w_param, LPARAM l_param);
  void run_tasks();
  void create_main_window();
  void create_web_view();
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void add_environment_handlers();
  void add_event_handlers();
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  void creation_failed(const char* what, HRESULT result);
  void recreation_failed(const std::string& reason);
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void on_recovery_timer();
  void on_browser_exited(ICoreWebView2Environment* environment);
  void on_new_runtime();
  void look_for_quiet_moment();
  void renew_web_view();
  void close_web_view();
  void fit_to_window(WPARAM size_kind);
  void focus_main_window();
  void fail(std::string message);

  HWND dispatch_window_ = nullptr;
  HWND window_ = nullptr;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  std::unique_ptr<UrlOpener> opener_;
  std::unique_ptr<WebView2Loader> loader_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> web_view_;
  Bridge* bridge_ = nullptr;
  WebViewPagePort port_{web_view_};
  std::optional<MessageChannel> channel_;
  std::vector<std::pair<std::string, std::function<void()>>> page_replaced_;
  WebViewCreationRetry creation_retry_;
  UnresponsiveRenderer unresponsive_;
  // The browser of the environment kept after its process ended (or after the
  // web view was closed for a new runtime), until it says all its processes
  // have ended; the recovery's creation may wait for that.
  OldBrowserExit old_browser_;
  bool awaiting_old_browser_ = false;
  // A new runtime is installed; the web view waits for a quiet moment.
  bool runtime_updated_ = false;
  // What the recovery timer does when it fires: load the page again, or make
  // the whole web view again (its browser process ended, or an attempt to
  // make it failed).
  enum class Recovery { none, reload, recreate } recovery_ = Recovery::none;
  CrashReload crash_reload_;
  std::string failure_;
  bool pilot_told_ = false;  // a dialog of its own said why already
};

}  // namespace quorvane
