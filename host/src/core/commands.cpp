#include "commands.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "history_commands.h"
#include "json_integer.h"
#include "json_string.h"
#include "last_shown.h"
#include "outbox_commands.h"
#include "settings_json.h"
#include "settings_store.h"
#include "utf8.h"

namespace quorvane {

namespace {

using nlohmann::json;

std::vector<FileFilter> read_dialog_filters(const json& args) {
  std::vector<FileFilter> filters;
  for (const json& filter : args.value("filters", json::array())) {
    filters.push_back({filter.at("name").get<std::string>(),
                       filter.at("extensions").get<std::vector<std::string>>()});
  }
  return filters;
}

FileDialogRequest read_dialog_request(const json& args) {
  return {args.value("multiple", false), args.value("directory", false), read_dialog_filters(args)};
}

FileSaveRequest read_save_request(const json& args) {
  const auto default_path = args.find("defaultPath");
  return {default_path != args.end() && default_path->is_string() ? default_path->get<std::string>()
                                                                  : std::string(),
          read_dialog_filters(args)};
}

// A dialog's answer for the page, which holds text only.
Reply chosen_path_reply(const std::optional<std::string>& path) {
  if (path && !is_valid_utf8(*path)) return Reply::error("Der gewaehlte Pfad ist kein UTF-8-Text.");
  return Reply::ok(path ? json_string(*path) : "null");
}

Reply save_config(std::string_view args_json, const SettingsPlaces& places) {
  std::optional<CfgReading> reading = read_cfg_argument(args_json, "cfg");
  if (!reading) return Reply::error("command save_config missing required key cfg");
  if (!reading->cfg) {
    return Reply::error("invalid args `cfg` for command `save_config`: " + reading->error);
  }
  // A PlatformError from the store is left to pass through, and CommandTable::add makes the reply
  // of it.
  store_settings(places, std::move(*reading->cfg));
  return Reply::ok("null");
}

// start_watcher's "lineTexts": the texts of which a line must hold one for the
// page's parser to make anything of it. Absent, null or not a list of texts
// (a page whose rules can match any line): every line goes to the page. So
// does a text holding U+FFFD, which the page sees for bytes that are no UTF-8.
LineFilter read_line_filter(std::string_view args_json) {
  // Parsing without exceptions gives a discarded value for malformed text. That is no object, so
  // the watcher still starts, unfiltered, instead of the call failing.
  const json args = json::parse(args_json, nullptr, false);
  if (!args.is_object()) return {};
  const auto texts = args.find("lineTexts");
  if (texts == args.end() || !texts->is_array()) return {};
  std::vector<std::string> wanted;
  for (const json& text : *texts) {
    // One unusable entry drops the whole filter, not just itself: with the rest kept, a line that
    // only this entry would have matched would be lost. A list of one text and the number 3 thus
    // lets every line through.
    if (!text.is_string()) return {};
    wanted.push_back(text.get<std::string>());
    if (wanted.back().find("\xEF\xBF\xBD") != std::string::npos) return {};
  }
  return LineFilter(std::move(wanted));
}

// A command that answers as soon as it has run.
CommandHandler answering(std::function<Reply(std::string_view args_json)> run) {
  // The callback is called only after run has returned. If run throws, nothing has been answered
  // yet, and the error reply from CommandTable::add is the only one.
  return [run = std::move(run)](std::string_view args_json, const ReplyCallback& done) {
    done(run(args_json));
  };
}

}  // namespace

CommandTable host_commands(HostServices services, Facilities f) {
  const SettingsPlaces places{services.files, services.folders, services.credentials};
  const auto args = [](std::string_view args_json) { return json::parse(args_json); };
  constexpr auto worker = CommandThread::worker;
  CommandTable table;

  table.add("get_config", worker, "config.get", answering([places](std::string_view) {
              const SettingsLoad load = load_settings_with_notice(places);
              std::string answer = write_cfg_compact(load.cfg);
              // Beside the record's keys, which the page keeps and saves back.
              if (load.notice) {
                answer.pop_back();
                answer += ",\"settingsNotice\":" + json_string(*load.notice) + "}";
              }
              return Reply::ok(answer);
            }));
  table.add("save_config", worker, "config.save", answering([places](std::string_view args_json) {
              return save_config(args_json, places);
            }));
  table.add("start_watcher", worker, "watcher.start",
            answering([places, &watcher = services.watcher](std::string_view args_json) {
              const bool running =
                  watcher.start([&places] { return load_settings(places).log_path; },
                                read_line_filter(args_json));
              return Reply::ok(running ? "true" : "false");
            }));
  // What the pages of this run leave for the pages after them. Each page says so
  // as it starts; one after the first was loaded again (its web process died,
  // say) and tells the pilot, who may have found an empty window. A crew rules
  // document that kept a parser busy without end (by its fingerprint) is not
  // run again in this run: the page that comes back runs the built-in rules,
  // and its own process is ended for it only once. The worker runs one command
  // at a time.
  struct PageRun {
    std::size_t pages = 0;
    std::vector<std::string> stuck_rules;
  };
  auto page_run = std::make_shared<PageRun>();
  table.add(
      "page_started", worker, "page.started", answering([page_run](std::string_view) {
        ++page_run->pages;
        return Reply::ok(
            json{{"again", page_run->pages > 1}, {"stuckRules", page_run->stuck_rules}}.dump());
      }));
  table.add("parser_stuck", worker, "page.parserStuck",
            answering([page_run, end_page_process = services.end_page_process,
                       args](std::string_view args_json) {
              std::string rules = args(args_json).at("rules").get<std::string>();
              auto& stuck = page_run->stuck_rules;
              if (std::find(stuck.begin(), stuck.end(), rules) != stuck.end()) {
                return Reply::ok("false");
              }
              stuck.push_back(std::move(rules));
              if (end_page_process) end_page_process();
              return Reply::ok("true");
            }));
  add_outbox_commands(table, services.outbox);
  const auto chosen_save_paths = std::make_shared<ChosenSavePaths>();
  add_history_commands(table, services.history, services.followed_logs, services.files,
                       chosen_save_paths);
  table.add("history_import", CommandThread::history, "history.import",
            answering([&import = services.history_import](std::string_view args_json) {
              const json request = json::parse(args_json);
              std::vector<std::string> paths;
              if (const auto given = request.find("paths"); given != request.end()) {
                if (!given->is_null()) paths = given->get<std::vector<std::string>>();
              }
              if (!import.start(std::move(paths), read_line_filter(args_json))) {
                return Reply::error("Es werden schon alte Logs eingelesen.");
              }
              return Reply::ok("null");
            }));
  table.add("history_import_cancel", CommandThread::history, "history.cancelImport",
            answering([&import = services.history_import](std::string_view) {
              import.cancel();
              return Reply::ok("null");
            }));
  table.add("server_certificate", worker, "crewServer.certificate",
            [&check = services.certificate_check, args](std::string_view args_json,
                                                        const ReplyCallback& done) {
              check.check(args(args_json).at("url").get<std::string>(), done);
            });
  // {} reads what was kept; {"notruf":ts} or {"broadcast":id} keeps it too.
  table.add("last_shown", worker, "calls.lastShown",
            answering([places](std::string_view args_json) {
              return Reply::ok(args_json.empty() ? read_last_shown(places)
                                                 : keep_last_shown(places, args_json));
            }));

  table.add("autostart.is_enabled", worker, "autostart.isEnabled",
            answering([&autostart = f.autostart](auto) {
              return Reply::ok(autostart.is_enabled() ? "true" : "false");
            }));
  table.add("autostart.enable", worker, "autostart.enable",
            answering([&autostart = f.autostart](auto) {
              autostart.enable();
              return Reply::ok("null");
            }));
  table.add("autostart.disable", worker, "autostart.disable",
            answering([&autostart = f.autostart](auto) {
              autostart.disable();
              return Reply::ok("null");
            }));
  table.add("dialog.open", CommandThread::ui, "dialog.open",
            [&dialog = f.dialog, args](std::string_view args_json, const ReplyCallback& done) {
              dialog.open_file(read_dialog_request(args(args_json)),
                               [done](const std::optional<std::string>& path) {
                                 done(chosen_path_reply(path));
                               });
            });
  table.add("dialog.save", CommandThread::ui, "dialog.save",
            [&dialog = f.dialog, args, chosen_save_paths](std::string_view args_json,
                                                          const ReplyCallback& done) {
              dialog.save_file(read_save_request(args(args_json)),
                               [done, chosen_save_paths](const std::optional<std::string>& path) {
                                 if (path) chosen_save_paths->add(*path);
                                 done(chosen_path_reply(path));
                               });
            });
  table.add("opener.open_url", worker, "opener.openUrl",
            answering([&opener = f.opener, args](std::string_view args_json) {
              opener.open_url(args(args_json).at("url").get<std::string>());
              return Reply::ok("null");
            }));
  table.add("process.exit", worker, "process.exit",
            answering([&process = f.process, args](std::string_view args_json) {
              process.exit(json_integer_at<int>(args(args_json), "code"));
              return Reply::ok("null");
            }));
  table.add("process.relaunch", worker, "process.relaunch", answering([&process = f.process](auto) {
              process.relaunch();
              return Reply::ok("null");
            }));
  table.add("updater.check", worker, "updater.check",
            [&updater = f.updater](std::string_view, ReplyCallback done) {
              updater.check(std::move(done));
            });
  table.add("updater.download_and_install", worker, "updater.downloadAndInstall",
            [&updater = f.updater](std::string_view, ReplyCallback done) {
              updater.download_and_install(std::move(done));
            });
  return table;
}

}  // namespace quorvane
