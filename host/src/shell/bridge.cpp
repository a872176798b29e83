/*
 * Passes the page's calls to the command runner once the calling window and address are permitted,
 * and builds the scripts that the page's documents run first.
 */
#include "bridge.h"

#include <string>
#include <utility>

#include "embedded_file.h"
#include "permissions.h"

namespace quorvane {

Bridge::Bridge(CommandRunner& commands) : commands_(commands) {}

void Bridge::handle_call(std::string_view window_label, std::string_view page_uri,
                         std::string_view message, Answer answer) {
  if (!bridge_call_permitted(window_label, page_uri)) {
    answer(Reply::error("not permitted for this page"));
    return;
  }
  // Only the first newline separates: "save\n{}" gives the name "save" and the arguments "{}".
  // Without a newline, substr with npos takes the whole message as the name, and the arguments
  // default to an empty JSON object.
  std::size_t separator = message.find('\n');
  std::string_view name = message.substr(0, separator);
  std::string_view args =
      separator == std::string_view::npos ? std::string_view("{}") : message.substr(separator + 1);
  commands_.invoke(name, std::string(args), std::move(answer));
}

std::vector<std::string> Bridge::page_scripts() const {
  std::vector<std::string> scripts;
  for (const EmbeddedFile& file : bridge_files()) {
    std::string script;
    // The bridge script takes the list and removes it before the page runs.
    if (file.path == "bridge.js") {
      script = "window.__quorvane_commands = " + commands_.table().page_names_json() + ";\n";
    }
    script += file.bytes;
    scripts.push_back(std::move(script));
  }
  return scripts;
}

}  // namespace quorvane
