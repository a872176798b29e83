#pragma once

#include <webkit/webkit.h>

#include <string>

#include "shell/message_channel.h"

namespace quorvane {

// The page's side of the message channel on WebKitGTK, which carries messages
// only from the page to the host: what the host posts goes in as the string
// argument of one of two fixed functions of the bridge script, one evaluation
// per message, never as script text. UI thread only.
class WebKitPagePort final : public PagePort {
 public:
  // `web_view` is the shell's: nullptr while there is none.
  explicit WebKitPagePort(WebKitWebView* const& web_view) : web_view_(web_view) {}
  void post_text(const PageBatches::Text& text) override;
  void post_json(const std::string& json) override;

 private:
  void call(const char* function, const PageBatches::Text& text);

  WebKitWebView* const& web_view_;
};

}  // namespace quorvane
