#pragma once

#include <functional>

#include "../platform/autostart.h"
#include "../platform/credential_store.h"
#include "../platform/file_dialog.h"
#include "../platform/file_system.h"
#include "../platform/known_folders.h"
#include "../platform/process_control.h"
#include "../platform/url_opener.h"
#include "certificate_check.h"
#include "command_table.h"
#include "followed_logs.h"
#include "history_import.h"
#include "history_store.h"
#include "report_outbox.h"
#include "updater_facility.h"
#include "watcher.h"

namespace quorvane {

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
  // The pilot's own history, never reported.
  HistoryStore& history;
  // The logs the watcher read lately, by fingerprint.
  FollowedLogs& followed_logs;
  // Reads old logs into it.
  HistoryImport& history_import;
  // A parser worker the page gave up may still run its pattern: where the web
  // engine cannot interrupt one, this ends the page's process (the page comes
  // back with the evening), so that no core stays busy. May do nothing.
  std::function<void()> end_page_process;
  // Tells a crew server certificate the system does not trust (server_certificate).
  CertificateCheck& certificate_check;
};

struct Facilities {
  Autostart& autostart;
  FileDialog& dialog;
  UrlOpener& opener;
  ProcessControl& process;
  UpdaterFacility& updater;
};

// Every command the page can call: get_config, save_config, start_watcher,
// page_started, parser_stuck, the outbox's (outbox_commands.h), the history's
// (history_commands.h), last_shown (last_shown.h), server_certificate ({"url"}:
// certificate_check.h) and the facility operations
// (autostart.*, dialog.open, dialog.save, opener.open_url, process.exit, process.relaunch,
// updater.*). The objects must outlive the table.
CommandTable host_commands(HostServices services, Facilities facilities);

}  // namespace quorvane
