#pragma once

#include <functional>
#include <string>

namespace quorvane {

// What the portable shell needs from a platform's web view: the GTK backend in
// gtk/, a WebView2 backend on Windows.
class WebViewBackend {
 public:
  virtual ~WebViewBackend() = default;
  // Runs `task` on the UI thread; callable from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Runs a script in the page of the window "main" without waiting for its
  // result; UI thread only.
  virtual void evaluate_script(std::string script) = 0;
};

}  // namespace quorvane
