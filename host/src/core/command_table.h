#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "reply.h"

namespace quorvane {

// Where a command runs. Host work (the settings file, the credential store, the
// game-log search, facility calls) runs on the command worker, one command at a
// time in the order they came, so a slow disk or key store never holds the
// window; what must run on the UI thread (a dialog) runs there. The history's
// commands have a worker of their own, in their order too: a long look into
// the history never holds up the outbox.
enum class CommandThread { worker, history, ui };

// A command's work. Answers `done` exactly once, at once or later and from any
// thread. A PlatformError it throws is answered with its text, a JSON error
// (malformed arguments) with "invalid args for <name>: …", an allocation that
// failed with "Nicht genug Speicher fuer <name>".
using CommandHandler = std::function<void(std::string_view args_json, ReplyCallback done)>;

struct Command {
  CommandThread thread;
  CommandHandler run;
};

// Wire name → command. The names are matched exactly.
class CommandTable {
 public:
  // Adds a command under a name not yet in the table (else std::logic_error).
  void add(std::string name, CommandThread thread, CommandHandler run);
  // The command of exactly this name, or nullptr.
  const Command* find(std::string_view name) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace quorvane
