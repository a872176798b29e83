/*
 * Looks each call up in the table and picks the thread it runs on, first wrapping its callback so
 * that the answer goes back through `to_ui_`.
 */
#include "command_runner.h"

#include <utility>

namespace quorvane {

CommandRunner::CommandRunner(CommandTable table, Dispatch to_ui)
    : table_(std::move(table)), to_ui_(std::move(to_ui)) {}

CommandRunner::~CommandRunner() = default;

void CommandRunner::invoke(std::string_view name, std::string args_json, ReplyCallback done) {
  ReplyCallback answer = [to_ui = to_ui_, done = std::move(done)](Reply reply) {
    to_ui([done, reply = std::move(reply)]() mutable { done(std::move(reply)); });
  };
  const Command* command = table_.find(name);
  if (command == nullptr) {
    // Queued rather than answered at once, so the error cannot overtake the answers of worker
    // commands invoked earlier.
    run_in_order([answer = std::move(answer), name = std::string(name)] {
      answer(Reply::error("unknown command " + name));
    });
  } else if (command->thread == CommandThread::ui) {
    command->run(args_json, std::move(answer));
  } else {
    // The bare pointer stays valid: `table_` is not changed after construction and outlives both
    // workers.
    auto run = [command, args_json = std::move(args_json), answer = std::move(answer)] {
      command->run(args_json, answer);
    };
    // No order holds between the two workers.
    if (command->thread == CommandThread::history) {
      history_worker_.post(std::move(run));
    } else {
      run_in_order(std::move(run));
    }
  }
}

void CommandRunner::run_in_order(std::function<void()> task) { worker_.post(std::move(task)); }

}  // namespace quorvane
