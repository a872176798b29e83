#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "core/host.h"
#include "core/reply.h"
#include "web_view_backend.h"

namespace quorvane {

// The host end of window.quorvane: takes the page's calls from the web view
// backend, checks who is calling, and hands them to the Host. Constructed on the
// UI thread.
class Bridge {
 public:
  using Answer = std::function<void(Reply)>;

  Bridge(Host& host, WebViewBackend& backend);

  // `message` is "<wire name>\n<arguments as JSON>", as the bridge script posts
  // it. `answer` gets exactly one Reply, always on the UI thread.
  void handle_call(std::string_view window_label, std::string_view page_uri,
                   std::string_view message, Answer answer);

 private:
  Host& host_;
  WebViewBackend& backend_;
  std::thread::id ui_thread_;
};

}  // namespace quorvane
