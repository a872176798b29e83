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
  // on the UI thread, once the page has run its listeners and they have kept
  // what they made of the lines (the reports), or could not.
  virtual void emit_event(std::string_view event, std::string payload_lines,
                          std::function<void()> taken) = 0;
  // Each time a page after the first starts listening (a reload, a dead web
  // process), the batches of `event` emitted before are dropped, their `taken`
  // never run, and `replaced` runs on the UI thread: the new page needs them
  // made afresh (the log from its first byte). The batches of an event no one
  // set this for go again to the new page. Set before the page loads.
  virtual void on_page_replaced(std::string event, std::function<void()> replaced) = 0;
};

}  // namespace quorvane
