#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_runner.h"
#include "core/reply.h"

namespace quorvane {

// The host end of window.quorvane: takes the page's calls from the web view
// backend, checks who is calling, and hands them to the command runner, whose
// answers come on the UI thread. Used on the UI thread only.
class Bridge {
 public:
  using Answer = std::function<void(Reply)>;

  explicit Bridge(CommandRunner& commands);

  // `message` is "<wire name>\n<arguments as JSON>", as the bridge script posts
  // it. `answer` gets exactly one Reply, always on the UI thread.
  void handle_call(std::string_view window_label, std::string_view page_uri,
                   std::string_view message, Answer answer);

  // The scripts each of the program's documents runs before its own, in
  // order: the bridge script, told the host's commands by wire and page name
  // (CommandTable::page_names_json), and the rest of bridge_files().
  std::vector<std::string> page_scripts() const;

 private:
  CommandRunner& commands_;
};

}  // namespace quorvane
