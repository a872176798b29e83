#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "../platform/autostart.h"
#include "../platform/credential_store.h"
#include "../platform/file_dialog.h"
#include "../platform/file_system.h"
#include "../platform/known_folders.h"
#include "../platform/process_control.h"
#include "../platform/url_opener.h"
#include "reply.h"
#include "report_outbox.h"
#include "updater_facility.h"
#include "watcher.h"

namespace quorvane {

// Where a command runs. Host work (the settings file, the credential store, the
// game-log search, facility calls) runs on the command worker, one command at a
// time in the order they came, so a slow disk or key store never holds the
// window; what must run on the UI thread (a dialog) runs there.
enum class CommandThread { worker, ui };

// A command's work. Answers `done` exactly once, at once or later and from any
// thread. A PlatformError it throws is answered with its text, a JSON error
// (malformed arguments) with "invalid args for <name>: …".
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

// What the host's commands need from the platform, passed in by the app, the
// headless harness or a test.
struct HostServices {
  FileSystem& files;
  KnownFolders& folders;
  CredentialStore& credentials;
  Watcher& watcher;
  // Reports waiting for the crew server; the watcher reads how far the log was
  // reported from it too.
  ReportOutbox& outbox;
};

struct Facilities {
  Autostart& autostart;
  FileDialog& dialog;
  UrlOpener& opener;
  ProcessControl& process;
  UpdaterFacility& updater;
};

// Every command the page can call: get_config, save_config, start_watcher, the
// outbox's (outbox_commands.h) and the facility operations (autostart.*, dialog.open, opener.open_url,
// process.exit, process.relaunch, updater.*). The objects must outlive the table.
CommandTable host_commands(HostServices services, Facilities facilities);

}  // namespace quorvane
