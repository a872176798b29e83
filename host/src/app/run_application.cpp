#include "run_application.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/command_runner.h"
#include "core/commands.h"
#include "core/game_log_search.h"
#include "core/settings_store.h"
#include "core/updater/updater.h"
#include "core/watcher.h"
#include "platform/http_client.h"
#include "platform/installer_launcher.h"
#include "platform/platform.h"
#include "shell/bridge.h"
#include "shell/log_line_queue.h"
#include "shell/window_shell.h"

namespace quorvane {

namespace {

int run_window(std::vector<std::string> start_arguments) {
  // The shell is the single-instance facility: it finds a running copy by the
  // application id when it runs, before any window exists.
  WindowShell shell;

  // The facilities, in the order the page's permission set lists them.
  std::unique_ptr<UrlOpener> opener = make_url_opener();
  NativeFileDialog dialog(shell);
  std::unique_ptr<ProcessControl> process = make_process_control();
  std::unique_ptr<Autostart> autostart = make_autostart();
  std::unique_ptr<FileSystem> files = make_file_system();
  std::unique_ptr<Environment> environment = make_environment();
  std::unique_ptr<HttpClient> http = make_http_client();
  std::unique_ptr<InstallerLauncher> launcher = make_installer_launcher();
  updater::TemporaryFolderStaging staging;
  updater::Updater updater(
      updater::deployment_updater_config(installer_platform(), std::move(start_arguments),
                                         environment->variable("SYSTEMROOT")),
      *http, *launcher, *process, staging);

  std::unique_ptr<KnownFolders> folders = make_known_folders();
  std::unique_ptr<CredentialStore> credentials = make_credential_store();
  LogLineQueue log_lines(shell);
  ReportOutbox outbox(*files, settings_folder_file({*files, *folders, *credentials},
                                                   ReportOutbox::file_name));
  Watcher watcher(*files, log_lines, outbox, game_log_search(game_runtime(), *files, *environment));

  CommandRunner commands(host_commands({*files, *folders, *credentials, watcher, outbox},
                                       {*autostart, dialog, *opener, *process, updater}),
                         [&shell](std::function<void()> task) { shell.dispatch(std::move(task)); });
  Bridge bridge(commands);
  const int exit_code = shell.run(bridge);
  // Nothing drains the lines any more: a watcher waiting for room goes on, and
  // then stops with everything else as the objects go, in reverse order.
  log_lines.close();
  return exit_code;
}

}  // namespace

int run_application(std::vector<std::string> start_arguments) {
  // What fails while the program is put together (no /proc to find the program
  // file in, say) ends it with the fatal-error code.
  try {
    return run_window(std::move(start_arguments));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "running the application failed: %s\n", error.what());
    return 101;
  }
}

}  // namespace quorvane
