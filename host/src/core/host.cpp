/*
 * Tries a bridge call as a facility operation first; a name invoke_facility does not know falls
 * through to handle_command, which gets the settings places, the log sink and the log search.
 * Results travel back through the reply callback as JSON text or an error. Simple operations
 * answer before invoke returns, while the dialog and the updater are handed the callback to answer
 * themselves.
 */
#include "host.h"

#include <nlohmann/json.hpp>

#include "../platform/platform_error.h"
#include "command_handler.h"
#include "settings_json.h"
#include "utf8.h"

namespace quorvane {

namespace {

using nlohmann::json;

FileDialogRequest read_dialog_request(const json& args) {
  // Missing keys mean a single file and no filters. A filter that is present must hold both "name"
  // and "extensions": at() throws otherwise, and invoke answers with the error.
  FileDialogRequest request;
  request.multiple = args.value("multiple", false);
  request.directory = args.value("directory", false);
  for (const json& filter : args.value("filters", json::array())) {
    request.filters.push_back({filter.at("name").get<std::string>(),
                               filter.at("extensions").get<std::vector<std::string>>()});
  }
  return request;
}

// Runs one facility operation; false when `name` is none of them.
bool invoke_facility(Facilities& facilities, std::string_view name, std::string_view args_json,
                     const ReplyCallback& done) {
  // Parsed only in a branch that calls it, so operations without arguments ignore their text, and
  // a name meant for the command handler gets there with its text unparsed.
  const auto args = [&] { return json::parse(args_json); };
  const auto answer_null = [&] { done(Reply::ok("null")); };
  if (name == "autostart.is_enabled") {
    done(Reply::ok(facilities.autostart.is_enabled() ? "true" : "false"));
  } else if (name == "autostart.enable") {
    // The operation comes before the answer: if it throws, no null has gone out and the error from
    // invoke is the only reply.
    facilities.autostart.enable();
    answer_null();
  } else if (name == "autostart.disable") {
    facilities.autostart.disable();
    answer_null();
  } else if (name == "dialog.open") {
    // The callback keeps its own copy of `done`, because the one in invoke is gone once that
    // returns.
    facilities.dialog.open_file(read_dialog_request(args()),
                                [done](std::optional<std::string> path) {
                                  // The page and the settings file hold text only.
                                  if (path && !is_valid_utf8(*path)) {
                                    done(Reply::error("the chosen path is not UTF-8 text"));
                                    return;
                                  }
                                  done(Reply::ok(path ? json_string(*path) : "null"));
                                });
  } else if (name == "opener.open_url") {
    facilities.opener.open_url(args().at("url").get<std::string>());
    answer_null();
  } else if (name == "process.exit") {
    facilities.process.exit(args().at("code").get<int>());
    answer_null();
  } else if (name == "process.relaunch") {
    facilities.process.relaunch();
    answer_null();
  } else if (name == "updater.check") {
    facilities.updater.check(done);
  } else if (name == "updater.download_and_install") {
    facilities.updater.download_and_install(done);
  } else {
    return false;
  }
  return true;
}

}  // namespace

Host::Host(HostServices services, Facilities facilities)
    : services_(services), facilities_(facilities) {}

void Host::invoke(std::string_view name, std::string_view args_json, ReplyCallback done) {
  try {
    // `done` goes in by reference, so it is still usable for the error answers and the command
    // handler below.
    if (invoke_facility(facilities_, name, args_json, done)) return;
  } catch (const PlatformError& error) {
    done(Reply::error(error.what()));
    return;
  } catch (const json::exception& error) {
    // Facility arguments come from the bridge script; a malformed one is answered.
    done(Reply::error("invalid args for " + std::string(name) + ": " + error.what()));
    return;
  }
  const SettingsPlaces places{services_.files, services_.folders, services_.credentials};
  done(handle_command(name, args_json, places, services_.log_sink, services_.find_game_log));
}

}  // namespace quorvane
