/*
 * Builds the host's objects and connects them by reference, all in the constructor's initialiser
 * list. Members are made in the order the class declares them, whatever the list says, and later
 * ones are handed earlier ones, so moving a declaration in the header can pass on an object that
 * does not exist yet.
 */
#include "host.h"

#include <utility>

#include "../platform/platform.h"
#include "commands.h"
#include "game_log_search.h"
#include "settings_store.h"

namespace quorvane {

namespace {

// Moves the start arguments out of the setup, which is why it is taken by non-const reference.
// Address and key are replaced independently: an unset one keeps the deployment's value.
updater::UpdaterConfig updater_config(UpdaterSetup& setup, Environment& environment) {
  updater::UpdaterConfig config = updater::deployment_updater_config(
      installer_platform(), std::move(setup.start_arguments), environment.variable("SYSTEMROOT"));
  if (setup.endpoint) config.endpoint = *setup.endpoint;
  if (setup.public_key) config.public_key = *setup.public_key;
  return config;
}

}  // namespace

// The watcher writes to followed_logs_, which stands before the window's own sink. The command
// runner comes last because its commands refer to nearly everything above.
Host::Host(HostEdges edges, UpdaterSetup updater_setup)
    : opener_(make_url_opener()),
      autostart_(make_autostart()),
      files_(make_file_system()),
      environment_(make_environment()),
      http_(make_http_client(updater_setup.ca_file)),
      updater_(updater_config(updater_setup, *environment_), *http_, edges.installer_launcher,
               edges.process, staging_),
      folders_(make_known_folders()),
      credentials_(make_credential_store()),
      outbox_(*files_,
              settings_folder_file({*files_, *folders_, *credentials_}, ReportOutbox::file_name)),
      history_(settings_folder_file({*files_, *folders_, *credentials_}, HistoryStore::file_name)),
      followed_logs_(edges.log_lines),
      watcher_(*files_, followed_logs_, outbox_,
               game_log_search(game_runtime(), *files_, *environment_)),
      history_import_(*files_, history_, edges.history_lines,
                      [this] {
                        // The backups beside the logs the watcher would look at now.
                        const SettingsPlaces places{*files_, *folders_, *credentials_};
                        // Settings are loaded on every call, so a log path changed since the start
                        // counts.
                        GameLogs logs = game_log_search(
                            game_runtime(), *files_, *environment_)(load_settings(places).log_path);
                        // Only one list goes to backup_folders_of, so the followed log must join
                        // it first.
                        if (logs.followed) logs.found.push_back(*logs.followed);
                        return backup_folders_of(*files_, logs.found);
                      }),
      commands_(host_commands(
                    {*files_, *folders_, *credentials_, watcher_, outbox_, history_, followed_logs_,
                     history_import_, std::move(edges.end_page_process), certificate_check_},
                    {*autostart_, edges.dialog, *opener_, edges.process, updater_}),
                std::move(edges.to_ui)) {}

}  // namespace quorvane
