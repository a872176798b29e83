#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

// What the portable shell needs from a platform's web view: the GTK backend in
// gtk/, a WebView2 backend on Windows.
class WebViewBackend {
 public:
  virtual ~WebViewBackend() = default;
  // Runs `task` on the UI thread; callable from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Hands each line of `payload_lines` (payloads separated by line feeds, see
  // log_lines_text), in order, to the "main" page's listeners of `event`, in
  // one evaluation, without waiting for it; UI thread only. `taken` runs later
  // on the UI thread, once the page has run its listeners or could not.
  virtual void emit_event(std::string_view event, std::string payload_lines,
                          std::function<void()> taken) = 0;
};

}  // namespace quorvane
