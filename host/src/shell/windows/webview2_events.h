#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <string>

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
// nowhere.
HRESULT on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args, UrlOpener& opener);

// Sound may start without a click (the MAYDAY tone); the page gets nothing else.
HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);

// The browser's own ways around the page off: its keys (F5, Ctrl+R, F12,
// Ctrl+P and the like; editing keys such as Ctrl+C and Ctrl+V stay), its
// status bar, zoom and, unless `developer_tools`, the developer tools.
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
  void post_text(const std::string& text) override;
  void post_json(const std::string& json) override;

 private:
  const Microsoft::WRL::ComPtr<ICoreWebView2>& web_view_;
};

}  // namespace quorvane
