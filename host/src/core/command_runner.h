#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "reply.h"
#include "serial_worker.h"

namespace quorvane {

// Runs the calls that cross the bridge. Worker commands run on one worker
// thread, one at a time in the order they came, and history commands likewise
// on another; UI commands run at once on the calling (UI) thread. Every answer, whatever thread it
// comes from, reaches its callback through `to_ui`.
class CommandRunner {
 public:
  // Runs a task on the thread that takes answers (a window's UI thread);
  // callable from any thread. WebViewBackend::dispatch is one.
  using Dispatch = std::function<void(std::function<void()> task)>;

  CommandRunner(CommandTable table, Dispatch to_ui);
  // Waits for the command that runs; commands still waiting are dropped
  // unanswered. What an answer's dispatch needs must outlive the runner and
  // every facility that answers later (the updater).
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Called on the UI thread. `done` gets exactly one Reply, through `to_ui`;
  // a name not in the table gets "unknown command <name>", in its turn.
  void invoke(std::string_view name, std::string args_json, ReplyCallback done);
  // Runs `task` on the worker once the worker commands invoked before it have
  // run, so a caller that answers some requests itself (a malformed line of
  // quorvane-headless) keeps every answer in request order.
  void run_in_order(std::function<void()> task);
  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
  Dispatch to_ui_;
  // Last: they go first, before what their commands use.
  SerialWorker worker_;
  SerialWorker history_worker_;
};

}  // namespace quorvane
