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
  // How the page calls it: window.quorvane.<page name>(args), "outbox.oldest"
  // or "autostart.isEnabled" (the bridge script makes its facade of these).
  std::string page_name;
  CommandHandler run;
};

// Wire name → command: the one place a command is added. The host runs what
// it finds here, and the page's bridge script offers exactly these, so the
// page cannot call a name the host does not know. The names are matched
// exactly.
class CommandTable {
 public:
  // Adds a command under a wire name not yet in the table, its page name one
  // or more identifiers joined by dots that neither names another command nor
  // a group of them ("outbox" beside "outbox.add"), nor the bridge's own
  // invoke and listen (else std::logic_error).
  void add(std::string name, CommandThread thread, std::string page_name, CommandHandler run);
  // The command of exactly this name, or nullptr.
  const Command* find(std::string_view name) const;
  // {"<wire name>":"<page name>",...}: what the bridge script is told.
  std::string page_names_json() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace quorvane
