#include "bridge.h"

#include <string>
#include <utility>

#include "permissions.h"

namespace quorvane {

Bridge::Bridge(Host& host, WebViewBackend& backend)
    : host_(host), backend_(backend), ui_thread_(std::this_thread::get_id()) {}

void Bridge::handle_call(std::string_view window_label, std::string_view page_uri,
                         std::string_view message, Answer answer) {
  if (!bridge_call_permitted(window_label, page_uri)) {
    answer(Reply::error("not permitted for this page"));
    return;
  }
  std::size_t separator = message.find('\n');
  std::string_view name = message.substr(0, separator);
  std::string_view args =
      separator == std::string_view::npos ? std::string_view("{}") : message.substr(separator + 1);
  // The updater answers from its worker thread; the web view takes answers on
  // the UI thread only.
  host_.invoke(name, args,
               [this, name = std::string(name), answer = std::move(answer)](Reply reply) {
                 if (reply.kind == Reply::Kind::declined) {
                   reply = Reply::error("unknown command " + name);
                 }
                 if (std::this_thread::get_id() == ui_thread_) {
                   answer(std::move(reply));
                 } else {
                   backend_.dispatch([answer, reply = std::move(reply)]() { answer(reply); });
                 }
               });
}

}  // namespace quorvane
