#pragma once

#include <string_view>

#include "../platform/autostart.h"
#include "../platform/credential_store.h"
#include "../platform/file_dialog.h"
#include "../platform/file_system.h"
#include "../platform/known_folders.h"
#include "../platform/process_control.h"
#include "../platform/url_opener.h"
#include "game_log_discovery.h"
#include "log_line_sink.h"
#include "reply.h"
#include "updater_facility.h"

namespace quorvane {

// What the host core needs from its platform, passed in by the app, the headless
// harness or a test.
struct HostServices {
  FileSystem& files;
  KnownFolders& folders;
  CredentialStore& credentials;
  LogLineSink& log_sink;
  // find_game_log, or the platform's search around it.
  GameLogSearch find_game_log;
};

struct Facilities {
  Autostart& autostart;
  FileDialog& dialog;
  UrlOpener& opener;
  ProcessControl& process;
  UpdaterFacility& updater;
};

// Answers every call that crosses the bridge, by wire name: the facility
// operations ("autostart.is_enabled", "dialog.open", "opener.open_url",
// "process.exit", "process.relaunch", "updater.check",
// "updater.download_and_install", ...) go to their facility, everything else to
// the command handler, which declines names it does not know.
class Host {
 public:
  Host(HostServices services, Facilities facilities);
  // `done` is called exactly once, at once for commands and later for the
  // dialog and the updater.
  void invoke(std::string_view name, std::string_view args_json, ReplyCallback done);

 private:
  HostServices services_;
  Facilities facilities_;
};

}  // namespace quorvane
