#include "win32_shell.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "app_info.h"
#include "com_callback.h"
#include "environment_options.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/windows/process_control_win32.h"
#include "platform/windows/program_session_win32.h"
#include "platform/windows/single_instance_win32.h"
#include "platform/windows/windows_text.h"
#include "shell/page_assets.h"
#include "shell/permissions.h"
#include "start_failure_dialogs.h"

namespace quorvane {

namespace {

using Microsoft::WRL::ComPtr;

constexpr int window_width = 1000;  // logical pixels of inner size
constexpr int window_height = 680;
constexpr UINT run_tasks_message = WM_APP + 1;
constexpr UINT_PTR recovery_timer = 1;
constexpr UINT_PTR runtime_update_timer = 2;
// How often the page is asked for a quiet moment while a new runtime waits.
constexpr UINT quiet_moment_poll_ms = 10'000;
constexpr const wchar_t* main_window_class = L"Quorvane";
constexpr const wchar_t* dispatch_window_class = L"Quorvane.dispatch";
#ifdef NDEBUG
constexpr bool developer_tools = false;
#else
constexpr bool developer_tools = true;  // a debug build's page can be inspected
#endif
// The web view host's defaults: the browser arguments, with autoplay on as on
// Linux, so that a MAYDAY found before the pilot has clicked into the page
// sounds.
constexpr const wchar_t* browser_arguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
    L" --autoplay-policy=no-user-gesture-required";

std::wstring wide(std::string_view text) { return to_wide_or_throw(text, "a fixed text"); }

std::string hresult_text(const char* what, HRESULT result) {
  return std::string(what) + ": " + system_error_text(static_cast<DWORD>(result));
}

// The result is not looked at here: if the class is missing, CreateWindowExW fails, and both
// callers check that.
void register_window_class(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = name;
  RegisterClassExW(&window_class);
}

// %LOCALAPPDATA%\<application id>: the web view's profile stays on this machine.
std::wstring user_data_folder() {
  // The system allocates this string and the caller frees it, whether or not the call succeeded;
  // CoTaskMemFree accepts null. The text is therefore copied into path before the release.
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::wstring path = SUCCEEDED(result) ? std::wstring(folder) : std::wstring();
  CoTaskMemFree(folder);
  if (path.empty()) throw PlatformError(hresult_text("No local application data folder", result));
  return path + L"\\" + wide(app_info::application_id);
}

// Whether an old copy of the program is still running, as one that a relaunch
// or an update replaced is for a moment.
bool old_copy_running() {
  try {
    return program_runs_elsewhere(to_wide_or_throw(running_program_path(), "the program's path"));
  } catch (const std::exception&) {
    return false;  // then an invalid state is taken as lasting
  }
}

}  // namespace

Win32Shell::Win32Shell() : opener_(make_url_opener()) {
  register_window_class(dispatch_window_class, window_procedure);
  // A message-only window is never shown and gets no broadcasts. It belongs to the thread that
  // creates it, which is why tasks posted to it run on the thread that constructed the shell.
  dispatch_window_ = CreateWindowExW(0, dispatch_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
  if (dispatch_window_ == nullptr) throw PlatformError(last_error_text("No dispatch window"));
  // This window was created with a null parameter, so window_procedure stored null at WM_NCCREATE.
  // Until the pointer is set here, its messages go to DefWindowProcW.
  SetWindowLongPtrW(dispatch_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Windows lets only the creating thread destroy a window, so the shell has to be destroyed on the
// thread that constructed it.
Win32Shell::~Win32Shell() { DestroyWindow(dispatch_window_); }

int Win32Shell::run(Bridge& bridge) {
  const InstanceClaim claim =
      claim_program_instance(wide(app_info::application_id), [this] { focus_main_window(); });
  if (claim.start == InstanceStart::handover_failed) {
    std::fprintf(stderr, "the program runs already, but its window was not brought forward: %s\n",
                 claim.failure.c_str());
    std::fflush(stderr);
  }
  if (claim.start != InstanceStart::first) return 0;
  // Neither is needed for the program to run: a refusal is the system's.
  set_application_user_model_id(wide(app_info::application_id));
  register_restart_after_update();
  bridge_ = &bridge;
  channel_.emplace(
      [&bridge](std::string_view page_uri, std::string_view call, Bridge::Answer answer) {
        bridge.handle_call(main_window_label, page_uri, call, std::move(answer));
      },
      port_);
  for (auto& [event, replaced] : page_replaced_) {
    channel_->on_page_replaced(std::move(event), std::move(replaced));
  }
  // WebView2 and the file dialog want a single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  try {
    loader_ = std::make_unique<WebView2Loader>();
    if (!loader_->runtime_available()) {
      show_missing_runtime_dialog(*opener_);
      pilot_told_ = true;
      fail("could not find the WebView2 Runtime");
    } else {
      create_main_window();
      create_web_view();
    }
  } catch (const std::exception& error) {
    fail(error.what());
  }
  // Until the quit message, also after a failure: left in the queue it would
  // end the dialog below at once.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (failure_.empty()) return 0;
  std::fprintf(stderr, "running the application failed: %s\n", failure_.c_str());
  std::fflush(stderr);
  if (!pilot_told_) {
    if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
    show_start_failure_dialog(failure_);
  }
  return 101;
}

void Win32Shell::dispatch(std::function<void()> task) {
  // Only the task that finds the queue empty posts a message. Three tasks queued before the loop
  // gets to it cost one post, because run_tasks takes the whole queue under the same lock.
  bool first;
  {
    std::lock_guard lock(tasks_mutex_);
    first = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // One message runs everything waiting; a window's message, unlike a thread's,
  // is also delivered while a modal loop (a dialog) runs.
  if (first) PostMessageW(dispatch_window_, run_tasks_message, 0, 0);
}

// Tasks run after the lock is released, so a task may call dispatch itself; it finds the queue
// empty and posts a new message. A task that runs a modal loop can lead back in here, and the
// nested call then runs newer tasks before the rest of the outer batch.
void Win32Shell::run_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

void Win32Shell::emit_event(std::string_view event, std::string payload_lines,
                            std::function<void()> taken) {
  if (!channel_) {
    dispatch(std::move(taken));
    return;
  }
  channel_->emit_event(event, std::move(payload_lines), std::move(taken));
}

// Set before run() makes the channel.
void Win32Shell::on_page_replaced(std::string event, std::function<void()> replaced) {
  page_replaced_.push_back({std::move(event), std::move(replaced)});
}

LRESULT CALLBACK Win32Shell::window_procedure(HWND window, UINT message, WPARAM w_param,
                                              LPARAM l_param) {
  // CreateWindowExW passes its last argument along with this message: the shell for the main
  // window, null for the dispatch window.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l_param);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (shell != nullptr && window == shell->dispatch_window_ && message == run_tasks_message) {
    shell->run_tasks();
    return 0;
  }
  // window_ is assigned only after CreateWindowExW returns and cleared in WM_DESTROY, so messages
  // from before and after that span go to DefWindowProcW below.
  if (shell != nullptr && window == shell->window_) {
    return shell->on_main_window_message(message, w_param, l_param);
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

LRESULT Win32Shell::on_main_window_message(UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_SIZE:
      fit_to_window(w_param);
      return 0;
    case WM_MOVE:
      // The web view places its own pop-ups (a field's suggestions) by it.
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_ACTIVATE:
      // The pilot brought the window forward; also on coming back from
      // minimized, where no WM_SETFOCUS follows.
      if (LOWORD(w_param) != WA_INACTIVE && controller_) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      return DefWindowProcW(window_, message, w_param, l_param);
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(l_param);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_TIMER:
      if (w_param == recovery_timer) {
        KillTimer(window_, recovery_timer);
        on_recovery_timer();
      } else if (w_param == runtime_update_timer) {
        look_for_quiet_moment();
      }
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing to ask: the outbox and settings are on the disk at every change
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: the web view closes
      // now, so that its browser leaves the profile whole, and the program ends.
      if (w_param != FALSE && window_ != nullptr) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      close_web_view();
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, w_param, l_param);
  }
}

// Placed by the system; sized once its monitor, and so its scale, is known.
void Win32Shell::create_main_window() {
  register_window_class(main_window_class, window_procedure);
  constexpr DWORD style = WS_OVERLAPPEDWINDOW;
  window_ = CreateWindowExW(0, main_window_class, wide(app_info::product_name).c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) throw PlatformError(last_error_text("Cannot create the window"));
  const UINT dpi = GetDpiForWindow(window_);
  // The logical size is scaled from the 96 dpi base: at 144 dpi, 1000 x 680 becomes 1500 x 1020
  // pixels.
  RECT frame{0, 0, MulDiv(window_width, static_cast<int>(dpi), 96),
             MulDiv(window_height, static_cast<int>(dpi), 96)};
  // This grows the rectangle outward by the frame and title bar, so left and top turn negative and
  // the outer size has to be taken as right - left and bottom - top.
  AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Shown only after sizing, so that the window does not appear in the system's default size
  // first.
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
}

void Win32Shell::create_web_view() {
  // A new environment starts the newest runtime installed.
  if (runtime_updated_) KillTimer(window_, runtime_update_timer);
  runtime_updated_ = false;
  ComPtr<EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions(browser_arguments, QUORVANE_WEBVIEW2_TARGET_VERSION));
  const std::wstring folder = user_data_folder();
  const HRESULT result = loader_->create_environment(
      folder.c_str(), options.Get(),
      com_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this](HRESULT result, ICoreWebView2Environment* environment) {
            return on_environment(result, environment);
          })
          .Get());
  if (FAILED(result)) creation_failed("Cannot start the web view", result);
}

HRESULT Win32Shell::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (window_ == nullptr) return S_OK;  // closed meanwhile: the program ends
  if (FAILED(result) || environment == nullptr) {
    creation_failed("Cannot start the web view", FAILED(result) ? result : E_POINTER);
    return S_OK;
  }
  environment_ = environment;
  add_environment_handlers();
  result = environment_->CreateCoreWebView2Controller(
      window_, com_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                   [this](HRESULT result, ICoreWebView2Controller* controller) {
                     return on_controller(result, controller);
                   })
                   .Get());
  if (FAILED(result)) creation_failed("Cannot create the web view", result);
  return S_OK;
}

HRESULT Win32Shell::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (window_ == nullptr) return S_OK;
  if (FAILED(result) || controller == nullptr) {
    creation_failed("Cannot create the web view", FAILED(result) ? result : E_POINTER);
    return S_OK;
  }
  controller_ = controller;
  controller_->get_CoreWebView2(&web_view_);
  creation_retry_.succeeded();
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(web_view_->get_Settings(&settings))) {
    configure_web_view(settings.Get(), developer_tools);
  }
  add_event_handlers();
  fit_to_window(IsIconic(window_) ? SIZE_MINIMIZED : SIZE_RESTORED);
  focus_web_view(controller_.Get(), window_, GetForegroundWindow());
  std::vector<std::wstring> scripts;
  for (const std::string& script : bridge_->page_scripts()) scripts.push_back(wide(script));
  load_page_after_scripts(web_view_.Get(), scripts, wide(program_origin) + L"/index.html",
                          [this, web_view = web_view_](HRESULT result) {
                            // A web view closed meanwhile has its own recovery.
                            if (web_view == web_view_) {
                              creation_failed("Cannot add the bridge to the web view", result);
                            }
                          });
  return S_OK;
}

void Win32Shell::add_environment_handlers() {
  EventRegistrationToken token;
  ComPtr<ICoreWebView2Environment5> with_exit;
  if (SUCCEEDED(environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                             reinterpret_cast<void**>(with_exit.GetAddressOf())))) {
    with_exit->add_BrowserProcessExited(com_callback<ICoreWebView2BrowserProcessExitedEventHandler>(
                                            IID_ICoreWebView2BrowserProcessExitedEventHandler,
                                            [this](ICoreWebView2Environment* environment,
                                                   ICoreWebView2BrowserProcessExitedEventArgs*) {
                                              on_browser_exited(environment);
                                              return S_OK;
                                            })
                                            .Get(),
                                        &token);
  }
  environment_->add_NewBrowserVersionAvailable(
      com_callback<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
          IID_ICoreWebView2NewBrowserVersionAvailableEventHandler,
          [this](ICoreWebView2Environment*, IUnknown*) {
            on_new_runtime();
            return S_OK;
          })
          .Get(),
      &token);
}

void Win32Shell::add_event_handlers() {
  EventRegistrationToken token;
  const std::wstring assets = wide(program_origin) + L"/*";
  web_view_->AddWebResourceRequestedFilter(assets.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  web_view_->add_WebResourceRequested(
      com_callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_resource_requested(args);
          })
          .Get(),
      &token);
  web_view_->add_WebMessageReceived(
      com_callback<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_web_message(args, *channel_);
          })
          .Get(),
      &token);
  web_view_->add_NavigationStarting(
      com_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(args, *channel_);
          })
          .Get(),
      &token);
  web_view_->add_NavigationCompleted(
      com_callback<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            if (SUCCEEDED(args->get_IsSuccess(&success)) && success) creation_retry_.page_loaded();
            return S_OK;
          })
          .Get(),
      &token);
  web_view_->add_NewWindowRequested(
      com_callback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window_requested(
                args, *opener_, [this](std::function<void()> task) { dispatch(std::move(task)); });
          })
          .Get(),
      &token);
  web_view_->add_PermissionRequested(
      com_callback<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return on_permission_requested(args);
          })
          .Get(),
      &token);
  ComPtr<ICoreWebView2_11> with_menu_event;
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(web_view_->QueryInterface(IID_ICoreWebView2_11,
                                       reinterpret_cast<void**>(with_menu_event.GetAddressOf())))) {
    // A runtime without the menu event gets no menu at all: Ctrl+V still pastes.
    if (SUCCEEDED(web_view_->get_Settings(&settings))) {
      settings->put_AreDefaultContextMenusEnabled(FALSE);
    }
  } else {
    with_menu_event->add_ContextMenuRequested(
        com_callback<ICoreWebView2ContextMenuRequestedEventHandler>(
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              return on_context_menu_requested(args);
            })
            .Get(),
        &token);
  }
  web_view_->add_ProcessFailed(
      com_callback<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(kind);
            return S_OK;
          })
          .Get(),
      &token);
}

// The page's files from the embedded table, decompressed, with their type.
HRESULT Win32Shell::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskText uri;
  if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(uri.out()))) return S_OK;
  auto address = to_utf8(uri.get());
  std::optional<PageAsset> asset;
  if (address && is_program_address(*address)) {
    std::string_view path = std::string_view(*address).substr(program_origin.size());
    // The table is looked up by bare path: /app.js?v=2#top becomes /app.js. Without a query or
    // fragment the search gives npos and the path stays whole.
    path = path.substr(0, path.find_first_of("?#"));
    asset = find_page_asset(path);
  }
  ComPtr<IStream> body;
  std::wstring headers = L"Content-Type: text/plain; charset=utf-8";
  if (asset) {
    // SHCreateMemStream copies the bytes, so the stream stays good after asset is gone. For an
    // unknown path body stays null and the answer is an empty 404.
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                  static_cast<UINT>(asset->bytes.size())));
    headers = L"Content-Type: " + wide(asset->content_type);
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(body.Get(), asset ? 200 : 404,
                                                        asset ? L"OK" : L"Not Found",
                                                        headers.c_str(), &response))) {
    args->put_Response(response.Get());
  }
  return S_OK;
}

// A failed attempt to make the web view is made again after a pause (see
// WebViewCreationRetry), or ends the start.
void Win32Shell::creation_failed(const char* what, HRESULT result) {
  const std::string reason = hresult_text(what, result);
  const bool old_copy_ending =
      result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && old_copy_running();
  const auto pause =
      creation_retry_.after_failure(result, WebViewCreationRetry::Clock::now(), old_copy_ending);
  if (!pause) {
    fail(reason);
    return;
  }
  std::fprintf(stderr, "%s; trying again in %lld ms\n", reason.c_str(),
               static_cast<long long>(pause->count()));
  close_web_view();
  environment_.Reset();
  recovery_ = Recovery::recreate;
  SetTimer(window_, recovery_timer, static_cast<UINT>(pause->count()), nullptr);
}

// What fails while the web view is made again outside the runtime's own
// answers (its profile folder cannot be found, say): before the page has ever
// loaded the start fails; after, no failure ends the program, and the web view
// is tried again in a minute.
void Win32Shell::recreation_failed(const std::string& reason) {
  if (!creation_retry_.page_has_loaded()) {
    fail(reason);
    return;
  }
  std::fprintf(stderr, "%s; trying again in a minute\n", reason.c_str());
  recovery_ = Recovery::recreate;
  SetTimer(
      window_, recovery_timer,
      static_cast<UINT>(std::chrono::milliseconds(WebViewCreationRetry::pause_after_load).count()),
      nullptr);
}

// A process that dies before the page has ever loaded means the web view
// cannot run here. One that dies later gets the page (or, when the browser
// process itself ended, the whole web view) made again, at most once a minute;
// the watcher goes on, the new page's start_watcher finds it running, and the
// new page gets the log again from its first byte once it listens. A
// renderer that does not answer is reported again every few seconds while a
// script keeps it busy: it is loaded again only once it stays so.
void Win32Shell::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const bool browser_ended = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    if (!unresponsive_.reported(UnresponsiveRenderer::Clock::now())) return;
    std::fprintf(stderr, "the web view's page has not answered for a while; loading it again\n");
  } else if (!browser_ended && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    return;  // a helper process: the web view starts another itself
  } else if (!creation_retry_.page_has_loaded()) {
    fail("the web view's process ended before the page loaded");
    return;
  } else {
    std::fprintf(stderr, "the web view's process ended; loading the page again\n");
  }
  channel_->page_gone();
  unresponsive_.reset();
  if (browser_ended) {
    // The environment stays until it says that the old browser's processes
    // have all ended.
    close_web_view();
    old_browser_.began(OldBrowserExit::Clock::now());
  }
  if (recovery_ == Recovery::recreate || (recovery_ == Recovery::reload && !browser_ended)) return;
  recovery_ = browser_ended ? Recovery::recreate : Recovery::reload;
  const auto delay = crash_reload_.delay_after_death(CrashReload::Clock::now());
  SetTimer(window_, recovery_timer, static_cast<UINT>(delay.count() * 1000) + 1, nullptr);
}

void Win32Shell::on_recovery_timer() {
  if (recovery_ == Recovery::recreate) {
    const auto left = old_browser_.left(OldBrowserExit::Clock::now());
    awaiting_old_browser_ = left.count() > 0;
    if (awaiting_old_browser_) {
      SetTimer(window_, recovery_timer, static_cast<UINT>(left.count()), nullptr);
      return;
    }
    old_browser_.ended();
    environment_.Reset();
  }
  const Recovery recovery = std::exchange(recovery_, Recovery::none);
  if (recovery == Recovery::reload && web_view_) {
    web_view_->Reload();
  } else if (recovery == Recovery::recreate) {
    try {
      create_web_view();
    } catch (const std::exception& error) {
      recreation_failed(error.what());
    }
  }
}

// Every process of the old browser has ended: a new web view that waits for it
// is made now, from the message loop, as this runs inside an event of the
// environment the creation lets go.
void Win32Shell::on_browser_exited(ICoreWebView2Environment* environment) {
  if (window_ == nullptr || environment != environment_.Get() || controller_) return;
  old_browser_.ended();
  if (!awaiting_old_browser_) return;  // the wait after a crash is not over yet
  awaiting_old_browser_ = false;
  KillTimer(window_, recovery_timer);
  dispatch([this] {
    if (window_ != nullptr && recovery_ == Recovery::recreate) on_recovery_timer();
  });
}

// A runtime update does not reach a running browser: the web view is made anew
// on a new environment, at a moment the page calls quiet (no report on its way
// to the crew server, no banner up), so that it need not wait for a restart of
// the program.
void Win32Shell::on_new_runtime() {
  if (window_ == nullptr || runtime_updated_) return;
  std::fprintf(stderr, "a new WebView2 runtime is there; the web view is made anew when quiet\n");
  runtime_updated_ = true;
  SetTimer(window_, runtime_update_timer, quiet_moment_poll_ms, nullptr);
}

void Win32Shell::look_for_quiet_moment() {
  // While a recovery runs the page is not there to ask; a new environment, if
  // that is what it makes, starts the new runtime itself.
  if (!web_view_ || recovery_ != Recovery::none) return;
  web_view_->ExecuteScript(
      L"typeof pageIsQuiet !== 'function' || pageIsQuiet()",
      com_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
          IID_ICoreWebView2ExecuteScriptCompletedHandler,
          [this, web_view = web_view_](HRESULT result, LPCWSTR answer) {
            if (SUCCEEDED(result) && answer != nullptr && std::wstring_view(answer) == L"true" &&
                web_view == web_view_ && runtime_updated_ && recovery_ == Recovery::none) {
              renew_web_view();
            }
            return S_OK;
          })
          .Get());
}

// As after the browser process has ended, without the wait after a crash.
void Win32Shell::renew_web_view() {
  std::fprintf(stderr, "making the web view anew on the new WebView2 runtime\n");
  channel_->page_gone();
  unresponsive_.reset();
  close_web_view();
  old_browser_.began(OldBrowserExit::Clock::now());
  recovery_ = Recovery::recreate;
  SetTimer(window_, recovery_timer, 1, nullptr);
}

void Win32Shell::close_web_view() {
  if (controller_) controller_->Close();
  web_view_.Reset();
  controller_.Reset();
}

void Win32Shell::fit_to_window(WPARAM size_kind) {
  if (window_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  fit_web_view(controller_.Get(), size_kind, client);
}

// Asks for the input focus and nothing more: a window minimized behind the game
// stays where the pilot put it. A refused request is the system's call.
void Win32Shell::focus_main_window() {
  if (window_ == nullptr || IsIconic(window_)) return;
  SetForegroundWindow(window_);
}

// The first failure is kept, since later ones tend to follow from it. PostQuitMessage works on the
// calling thread's queue, so this belongs on the UI thread, where it wakes a waiting GetMessageW.
// run() takes its exit code from failure_, not from the number passed here.
void Win32Shell::fail(std::string message) {
  if (!failure_.empty()) return;
  failure_ = std::move(message);
  PostQuitMessage(101);
}

}  // namespace quorvane
