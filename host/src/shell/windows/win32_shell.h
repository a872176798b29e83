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
  void add_event_handlers();
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  void creation_failed(const char* what, HRESULT result);
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void on_recovery_timer();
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
  WebViewPagePort port_{web_view_};
  std::optional<MessageChannel> channel_;
  WebViewCreationRetry creation_retry_;
  UnresponsiveRenderer unresponsive_;
  UINT32 browser_process_id_ = 0;
  // A browser process that ended and may still hold the profile, while the
  // recovery waits for it.
  HANDLE old_browser_process_ = nullptr;
  std::chrono::milliseconds old_browser_waited_{0};
  // What the recovery timer does when it fires: load the page again, or make
  // the whole web view again (its browser process ended, or an attempt to
  // make it failed).
  enum class Recovery { none, reload, recreate } recovery_ = Recovery::none;
  CrashReload crash_reload_;
  std::string failure_;
  bool pilot_told_ = false;  // a dialog of its own said why already
};

}  // namespace quorvane
