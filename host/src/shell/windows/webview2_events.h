#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "shell/message_channel.h"

namespace quorvane {

class UrlOpener;

// The WebView2 events of the window "main", each turned into the portable
// shell's decision. Apart from the shell so that tests can drive them with
// small doubles of the event arguments.

// A message from the page's bridge script goes to the channel with the address
// of the document that posted it.
HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args, MessageChannel& channel);

// The web view stays in the program's origin; a document of its own that
// starts loading replaces the page the channel talked to.
HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                               MessageChannel& channel);

// No window opens: a web page goes to the default browser, anything else
// nowhere. The browser is started from a task `post` runs later on the UI
// thread: starting it may show the system's own dialogs ("open with", an
// error), and no modal loop may run inside a web view's event.
using PostTask = std::function<void(std::function<void()>)>;
HRESULT on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args, UrlOpener& opener,
                                const PostTask& post);

// Loads `page` once each of `scripts` (the bridge) is added to every document
// the web view creates: a script is sure to run in later documents only once
// its completion handler has run. The first one that cannot be added calls
// `failed` with why, once, and nothing is loaded.
void load_page_after_scripts(ICoreWebView2* web_view, const std::vector<std::wstring>& scripts,
                             std::wstring page, std::function<void(HRESULT)> failed);

// Moves the input focus into the web view, but only while the program's window
// is `foreground`: a web view made again while the pilot is in the game (its
// browser process ended) must not take the game's focus.
void focus_web_view(ICoreWebView2Controller* controller, HWND window, HWND foreground);

// Fits the web view into `client` after the window was sized as `size_kind`
// says (WM_SIZE). Minimized, the web view keeps its bounds (0 x 0 would make
// the page lay itself out anew twice) and stays visible: the runtime throttles
// the timers of a hidden web view's page (after five minutes to once a minute)
// and puts its renderer into efficiency mode, and the MAYDAY poll must keep its
// 30-s beat while the pilot plays with the window minimized. The runtime does
// not hide it by itself: a minimized window's web view counts as visible.
void fit_web_view(ICoreWebView2Controller* controller, WPARAM size_kind, const RECT& client);

// Sound may start without a click (the MAYDAY tone); the page gets nothing else.
HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);

// The browser's own ways around the page off: its keys (F5, Ctrl+R, F12,
// Ctrl+P and the like; editing keys such as Ctrl+C and Ctrl+V stay), its
// status bar, zoom (also by pinching) and, unless `developer_tools`, the
// developer tools.
void configure_web_view(ICoreWebView2Settings* settings, bool developer_tools);

// The web view's menu opens only where the pilot edits text (pasting a token
// with the mouse); elsewhere it would offer reloading, printing and the like.
HRESULT on_context_menu_requested(ICoreWebView2ContextMenuRequestedEventArgs* args);

// What the channel posts reaches the page of `web_view`.
// (none while the web view is being made again).
class WebViewPagePort final : public PagePort {
 public:
  explicit WebViewPagePort(const Microsoft::WRL::ComPtr<ICoreWebView2>& web_view)
      : web_view_(web_view) {}
  void post_text(const PageBatches::Text& text) override;
  void post_json(const std::string& json) override;

 private:
  const Microsoft::WRL::ComPtr<ICoreWebView2>& web_view_;
};

}  // namespace quorvane
