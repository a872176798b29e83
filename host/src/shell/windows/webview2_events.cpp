#include "webview2_events.h"

#include <memory>
#include <optional>
#include <utility>

#include "com_callback.h"
#include "platform/url_opener.h"
#include "platform/windows/windows_text.h"
#include "shell/permissions.h"

namespace quorvane {

namespace {

// The text a getter answers, as UTF-8; nullopt when it fails or is not text.
template <class Getter>
std::optional<std::string> utf8_of(Getter get) {
  CoTaskText text;
  if (FAILED(get(text.out()))) return std::nullopt;
  return to_utf8(text.get());
}

}  // namespace

HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args, MessageChannel& channel) {
  auto source = utf8_of([args](LPWSTR* out) { return args->get_Source(out); });
  // Only text is ever posted by the bridge script.
  auto message = utf8_of([args](LPWSTR* out) { return args->TryGetWebMessageAsString(out); });
  if (source && message) channel.page_message(*source, *message);
  return S_OK;
}

HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                               MessageChannel& channel) {
  auto uri = utf8_of([args](LPWSTR* out) { return args->get_Uri(out); });
  if (!uri || !navigation_permitted(*uri)) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  channel.page_gone();
  return S_OK;
}

HRESULT on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args, UrlOpener& opener,
                                const PostTask& post) {
  args->put_Handled(TRUE);
  auto uri = utf8_of([args](LPWSTR* out) { return args->get_Uri(out); });
  if (uri && new_window_opens_in_browser(*uri)) {
    post([&opener, uri = std::move(*uri)] {
      // A browser that cannot be started is the pilot's to notice: the page
      // stays as it is either way.
      try {
        opener.open_url(uri);
      } catch (const std::exception&) {
      }
    });
  }
  return S_OK;
}

void load_page_after_scripts(ICoreWebView2* web_view, const std::vector<std::wstring>& scripts,
                             std::wstring page, std::function<void(HRESULT)> failed) {
  struct Loading {
    Microsoft::WRL::ComPtr<ICoreWebView2> web_view;
    std::wstring page;
    std::function<void(HRESULT)> failed;
    std::size_t waiting;
    bool over = false;
    void script_added(HRESULT result) {
      if (over) return;
      if (FAILED(result)) {
        over = true;
        failed(result);
      } else if (--waiting == 0) {
        over = true;
        web_view->Navigate(page.c_str());
      }
    }
  };
  auto loading = std::make_shared<Loading>(
      Loading{web_view, std::move(page), std::move(failed), scripts.size() + 1});
  for (const std::wstring& script : scripts) {
    const HRESULT result = web_view->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        com_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [loading](HRESULT result, LPCWSTR) {
              loading->script_added(result);
              return S_OK;
            })
            .Get());
    if (FAILED(result)) loading->script_added(result);
  }
  // Counted one more than there are scripts, so that handlers run during the
  // calls above cannot load the page before every script was asked for.
  loading->script_added(S_OK);
}

void focus_web_view(ICoreWebView2Controller* controller, HWND window, HWND foreground) {
  if (controller != nullptr && window != nullptr && foreground == window) {
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void fit_web_view(ICoreWebView2Controller* controller, WPARAM size_kind, const RECT& client) {
  if (controller == nullptr) return;
  if (size_kind != SIZE_MINIMIZED) controller->put_Bounds(client);
  controller->put_IsVisible(TRUE);
}

HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  args->put_State(kind == COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY
                      ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                      : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

void configure_web_view(ICoreWebView2Settings* settings, bool developer_tools) {
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDevToolsEnabled(developer_tools ? TRUE : FALSE);
  Microsoft::WRL::ComPtr<ICoreWebView2Settings3> keys;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                         reinterpret_cast<void**>(keys.GetAddressOf())))) {
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  Microsoft::WRL::ComPtr<ICoreWebView2Settings5> pinch;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                         reinterpret_cast<void**>(pinch.GetAddressOf())))) {
    pinch->put_IsPinchZoomEnabled(FALSE);
  }
}

HRESULT on_context_menu_requested(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  Microsoft::WRL::ComPtr<ICoreWebView2ContextMenuTarget> target;
  BOOL editable = FALSE;
  if (FAILED(args->get_ContextMenuTarget(&target)) || FAILED(target->get_IsEditable(&editable))) {
    editable = FALSE;
  }
  if (!editable) args->put_Handled(TRUE);  // handled, and no menu shown
  return S_OK;
}

// The channel's texts are valid UTF-8 (log_lines_text, JSON it made). A text
// the web view refuses is lost as one posted into a navigation is: the channel
// posts it again to the next document.
void WebViewPagePort::post_text(const PageBatches::Text& text) {
  auto wide = to_wide(*text);
  if (web_view_ && wide) web_view_->PostWebMessageAsString(wide->c_str());
}

// An answer the page cannot get leaves its call open, as a page gone would.
void WebViewPagePort::post_json(const std::string& json) {
  auto wide = to_wide(json);
  if (web_view_ && wide) web_view_->PostWebMessageAsJson(wide->c_str());
}

}  // namespace quorvane
