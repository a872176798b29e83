#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge.h"
#include "page_batches.h"

namespace quorvane {

// What the channel needs of the "main" web view: a way to post to its page.
// UI thread only.
class PagePort {
 public:
  virtual ~PagePort() = default;
  // Arrives in the page as a message whose data is this text, unless the page
  // is replaced first (or the web view is being made again). The text is
  // shared: a web view may hold on to it while it goes across.
  virtual void post_text(const PageBatches::Text& text) = 0;
  // Arrives in the page as a message whose data is this JSON value, parsed.
  virtual void post_json(const std::string& json) = 0;
};

// The bridge over the web view, the same on both shells. Messages have no
// reply, so the page's bridge script numbers its calls and the answer names
// the number:
//   page -> host  "call\n<id>\n<wire name>\n<arguments as JSON>"
//   host -> page  {"id":<id>,"ok":<result>} or {"id":<id>,"err":"<text>"}
// and events go to the page as numbered batches the page confirms, once its
// bridge script has said that it listens (see PageBatches):
//   page -> host  "ready"
//   host -> page  "<event>\n<batch>\n<payload lines>"
//   page -> host  "taken\n<batch>"
// UI thread only.
class MessageChannel {
 public:
  // Takes a call of the page at `page_uri` ("<wire name>\n<arguments>", as
  // Bridge::handle_call does in the window "main") and answers it once.
  using CallHandler =
      std::function<void(std::string_view page_uri, std::string_view call, Bridge::Answer)>;

  MessageChannel(CallHandler handle_call, PagePort& port);

  // A message the "main" web view's page posted; `page_uri` is the address of
  // the document that posted it. Anything malformed is dropped: the bridge
  // script never posts it, and there is no one to answer.
  void page_message(std::string_view page_uri, std::string_view message);

  // As WebViewBackend::emit_event and on_page_replaced: `taken` runs once a
  // page has confirmed the batch; a page that replaces another gets the old
  // batches again, but for those of an event with an owner, who is told.
  void emit_event(std::string_view event, std::string payload_lines, std::function<void()> taken);
  void on_page_replaced(std::string event, std::function<void()> replaced);

  // The page is being replaced or its process has ended: what it did not
  // confirm waits for the next document, and answers to its calls would reach
  // a page that never made them (whose own calls use the same numbers).
  void page_gone();

 private:
  CallHandler handle_call_;
  PagePort& port_;
  std::uint64_t page_generation_ = 0;
  PageBatches batches_;
};

}  // namespace quorvane
