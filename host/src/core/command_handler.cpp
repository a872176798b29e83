/*
 * Matches a command name against three literals and returns the reply as the function's result. A
 * name that matches none is declined, which tells the caller that nothing was run.
 */
#include "command_handler.h"

#include "../platform/platform_error.h"
#include "settings_json.h"
#include "watcher.h"

namespace quorvane {

namespace {

Reply save_config(std::string_view args_json, const SettingsPlaces& places) {
  std::optional<CfgReading> reading = read_cfg_argument(args_json, "cfg");
  // A missing key and a record of the wrong shape get different texts; in both cases nothing is
  // stored.
  if (!reading) return Reply::error("command save_config missing required key cfg");
  if (!reading->cfg) {
    return Reply::error("invalid args `cfg` for command `save_config`: " + reading->error);
  }
  try {
    store_settings(places, std::move(*reading->cfg));
  } catch (const PlatformError& error) {
    return Reply::error(error.what());
  }
  return Reply::ok("null");
}

}  // namespace

Reply handle_command(std::string_view name, std::string_view args_json,
                     const SettingsPlaces& places, LogLineSink& log_sink, GameLogSearch search) {
  if (name == "get_config") return Reply::ok(write_cfg_compact(load_settings(places)));
  if (name == "save_config") return save_config(args_json, places);
  if (name == "start_watcher") {
    // The log path goes in as a callback, so the settings are read when the watcher calls it, not
    // here.
    const bool running = start_watcher(
        places.files, log_sink, [&places] { return load_settings(places).log_path; }, search);
    return Reply::ok(running ? "true" : "false");
  }
  return Reply::declined();
}

}  // namespace quorvane
