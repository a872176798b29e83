/*
 * Checks the calling window and page before splitting a message into command name and arguments,
 * so a refused call never reaches the command runner.
 */
#include "bridge.h"

#include <string>
#include <utility>

#include "permissions.h"

namespace quorvane {

Bridge::Bridge(CommandRunner& commands) : commands_(commands) {}

void Bridge::handle_call(std::string_view window_label, std::string_view page_uri,
                         std::string_view message, Answer answer) {
  if (!bridge_call_permitted(window_label, page_uri)) {
    answer(Reply::error("not permitted for this page"));
    return;
  }
  // Without a newline, find gives npos: the whole message is the name and the arguments become
  // "{}".
  std::size_t separator = message.find('\n');
  std::string_view name = message.substr(0, separator);
  std::string_view args =
      separator == std::string_view::npos ? std::string_view("{}") : message.substr(separator + 1);
  commands_.invoke(name, std::string(args), std::move(answer));
}

}  // namespace quorvane
