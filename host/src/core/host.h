#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/autostart.h"
#include "../platform/credential_store.h"
#include "../platform/environment.h"
#include "../platform/file_dialog.h"
#include "../platform/file_system.h"
#include "../platform/http_client.h"
#include "../platform/installer_launcher.h"
#include "../platform/known_folders.h"
#include "../platform/process_control.h"
#include "../platform/url_opener.h"
#include "certificate_check.h"
#include "command_runner.h"
#include "followed_logs.h"
#include "history_import.h"
#include "history_store.h"
#include "log_line_sink.h"
#include "report_outbox.h"
#include "updater/installer_staging.h"
#include "updater/updater.h"
#include "watcher.h"

namespace quorvane {

// What the window program and quorvane-headless each bring to the host: where
// it differs between them. Everything here must outlive the Host.
struct HostEdges {
  // Where the watcher's lines go: the window's queue, or standard output.
  LogLineSink& log_lines;
  // Where an import of old logs sends their lines and its progress.
  HistoryImportSink& history_lines;
  // Leaving the program (exit, relaunch), or saying that it would.
  ProcessControl& process;
  FileDialog& dialog;
  // Where an update's installer goes: the system, or an event saying so.
  InstallerLauncher& installer_launcher;
  // How a command's answer reaches the thread that takes it.
  CommandRunner::Dispatch to_ui;
  // Ends the page's process after the page gave up a parser worker its web
  // engine cannot stop (see HostServices); callable from any thread.
  std::function<void()> end_page_process;
};

// The updater's settings where a program sets them; the rest comes from the
// deployment.
struct UpdaterSetup {
  // Handed to an update's installer, which restarts the program with them.
  std::vector<std::string> start_arguments;
  // Instead of the deployment's release manifest address and release key.
  std::optional<std::string> endpoint = std::nullopt;
  std::optional<std::string> public_key = std::nullopt;
  // Certificates to trust instead of the system's (Linux only).
  std::optional<std::string> ca_file = std::nullopt;
};

// The host's object graph, put together once for both programs: the platform
// backends, the settings and credential store, the outbox, the watcher, the
// updater and the command runner over every command. Throws what a backend
// throws while it is made. As it goes, everything stops in reverse order: the
// command worker, then the watcher, then the updater's worker.
class Host {
 public:
  Host(HostEdges edges, UpdaterSetup updater_setup);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  CommandRunner& commands() { return commands_; }

 private:
  std::unique_ptr<UrlOpener> opener_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Environment> environment_;
  std::unique_ptr<HttpClient> http_;
  CertificateCheck certificate_check_{*http_};
  updater::TemporaryFolderStaging staging_;
  updater::Updater updater_;
  std::unique_ptr<KnownFolders> folders_;
  std::unique_ptr<CredentialStore> credentials_;
  ReportOutbox outbox_;
  HistoryStore history_;
  FollowedLogs followed_logs_;
  Watcher watcher_;
  HistoryImport history_import_;
  CommandRunner commands_;
};

}  // namespace quorvane
