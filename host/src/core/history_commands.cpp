/*
 * Turns the page's JSON commands into calls on the history store and packs the results into JSON
 * replies. add_history_commands registers the handlers; each registered lambda parses its
 * arguments, runs a handler and passes the reply to `done`. A required key that is missing, or
 * text of the wrong type, throws out of the handler instead of producing a reply here. The export
 * is the one command that writes a file: it accepts only a path already added to ChosenSavePaths,
 * then streams events through history_csv in pieces. That set is guarded by a mutex.
 */
#include "history_commands.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "../platform/platform_error.h"
#include "game_log_search.h"
#include "json_integer.h"

namespace quorvane {

namespace {

using nlohmann::json;

// An upper bound on what one page request can ask for: a "limit" of 5000 is cut to 1000.
constexpr std::size_t max_page_events = 1000;
// The export goes to the file in pieces of about this size, so its memory does
// not grow with the session.
constexpr std::size_t export_piece_bytes = std::size_t{1} << 20;

// A text field as the page sends it: missing and null count as empty.
std::string text_of(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  // A value that is neither null nor a string makes get throw, so a wrong type is not mistaken for
  // empty text.
  return found->get<std::string>();
}

// More lenient than text_of: a value of another type, such as the string "5", counts as absent
// instead of throwing.
std::optional<std::int64_t> number_of(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return json_integer_at<std::int64_t>(object, key);
}

json counts_json(const TypeCounts& counts) {
  // Starts as an object because a default json is null: empty counts must reach the page as {},
  // not null.
  json object = json::object();
  for (const auto& [type, n] : counts) object[type] = n;
  return object;
}

json optional_json(const std::optional<std::int64_t>& number) {
  return number ? json(*number) : json(nullptr);
}

json optional_json(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json event_json(const HistoryEvent& event) {
  return {{"rid", event.rid},       {"offset", event.offset},
          {"type", event.type},     {"time", optional_json(event.time)},
          {"player", event.player}, {"loc", event.loc},
          {"detail", event.detail}};
}

// Only "fp" is required. Missing or null "types" leave the list empty, and a missing "text"
// becomes an empty string.
HistoryQuery query_of(const json& args) {
  HistoryQuery query{args.at("fp").get<std::string>(), {}, text_of(args, "text")};
  if (const auto types = args.find("types"); types != args.end() && !types->is_null()) {
    query.types = types->get<std::vector<std::string>>();
  }
  return query;
}

Reply keep(const json& args, HistoryStore& history, FollowedLogs& followed) {
  const json& log = args.at("log");
  HistoryLog from{log.at("fp").get<std::string>(), text_of(log, "path"), text_of(log, "channel")};
  // The path is filled in before the channel because the channel may be derived from it. With only
  // a fingerprint sent and a followed log in the folder "PTU", the path comes from `followed` and
  // the channel becomes "PTU". If `followed` does not know the log, both stay empty.
  if (from.path.empty()) from.path = followed.path_of(from.fp).value_or("");
  if (from.channel.empty() && !from.path.empty()) from.channel = channel_of(from.path);
  std::vector<HistoryEvent> events;
  // The whole batch is converted before the store is called, so an event without "rid" throws
  // before anything of the batch is kept.
  for (const json& event : args.at("events")) {
    events.push_back({event.at("rid").get<std::string>(),
                      json_integer_at(event, "offset", std::uint64_t{0}), text_of(event, "type"),
                      number_of(event, "time"), text_of(event, "player"), text_of(event, "loc"),
                      text_of(event, "detail")});
  }
  const KeepResult result = history.keep(from, events);
  return Reply::ok(json{{"kept", result.kept}, {"notice", optional_json(result.notice)}}.dump());
}

Reply sessions(const json& args, HistoryStore& history) {
  // An explicit array, so that no sessions gives [] rather than null.
  json answer = json::array();
  for (const HistorySession& session : history.sessions(
           json_integer_at(args, "limit", std::size_t{50}), number_of(args, "before"))) {
    answer.push_back({{"fp", session.log.fp},
                      {"channel", session.log.channel},
                      {"path", session.log.path},
                      {"first", optional_json(session.first)},
                      {"last", optional_json(session.last)},
                      {"handles", session.handles},
                      {"counts", counts_json(session.counts)},
                      {"total", session.total}});
  }
  return Reply::ok(answer.dump());
}

Reply days(const json& args, HistoryStore& history) {
  json answer = json::array();
  for (const HistoryDay& day : history.days(json_integer_at(args, "days", 42))) {
    answer.push_back({{"day", day.day}, {"counts", counts_json(day.counts)}});
  }
  return Reply::ok(answer.dump());
}

Reply events(const json& args, HistoryStore& history) {
  // "total" goes out beside the page's own events, so the two can differ when the query matches
  // more than one page holds.
  const HistoryPage page =
      history.events(query_of(args), json_integer_at(args, "from", std::size_t{0}),
                     std::min(json_integer_at(args, "limit", std::size_t{200}), max_page_events));
  json events = json::array();
  for (const HistoryEvent& event : page.events) events.push_back(event_json(event));
  return Reply::ok(json{{"total", page.total}, {"events", std::move(events)}}.dump());
}

Reply clear(const json&, HistoryStore& history) {
  history.clear();
  return Reply::ok("null");
}

const char* state_name(HistoryState state) {
  // There is no default case: `unavailable` breaks out to the final return, which also covers a
  // value outside the enumerators.
  switch (state) {
    case HistoryState::ok:
      return "ok";
    case HistoryState::paused:
      return "paused";
    case HistoryState::unavailable:
      break;
  }
  return "unavailable";
}

Reply status(const json&, HistoryStore& history) {
  const HistoryStatus status = history.status();
  return Reply::ok(json{{"events", status.events},
                        {"sessions", status.sessions},
                        {"dropped", status.dropped},
                        {"state", state_name(status.state)},
                        {"notice", optional_json(status.notice)}}
                       .dump());
}

// A spreadsheet takes a field that begins like a formula for one: such text
// from the log is marked as text with a leading apostrophe.
void append_csv_field(std::string& out, std::string_view field) {
  const bool formula =
      !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
  // The apostrophe alone would not need quotes, but a formula-like field always gets them: =1+1 is
  // written as "'=1+1".
  const bool quoted = formula || field.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out.push_back('"');
  if (formula) out.push_back('\'');
  for (const char c : field) {
    // A quote inside a field is doubled, as CSV requires: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  if (quoted) out.push_back('"');
}

// ISO 8601 in UTC with milliseconds; empty for an unknown time.
std::string csv_time(const std::optional<std::int64_t>& time) {
  if (!time) return {};
  const std::int64_t ms = *time;
  // Rounds down, also before 1970, where plain division would round towards zero. For -1 ms this
  // gives second -1, and the millis below give 999, so the text ends in 23:59:59.999Z.
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm utc{};
#ifdef _WIN32
  // The two platforms take these arguments in opposite order; both fill the caller's own struct
  // rather than a shared static one.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(((ms % 1000) + 1000) % 1000));
  return std::string(text, length) + millis;
}

Reply export_csv(const json& args, HistoryStore& history, FileSystem& files,
                 ChosenSavePaths& chosen) {
  const std::string path = args.at("path").get<std::string>();
  if (!chosen.contains(path)) {
    return Reply::error(
        "Exportiert wird nur in eine Datei, die im Speichern-Dialog gewählt wurde.");
  }
  std::int64_t written = 0;
  // The piece begins with the header alone, which therefore goes out with the first write and
  // appears once.
  std::string piece = history_csv({}, true);
  bool begun = false;
  // The first write replaces whatever the file held, later ones append. Nothing touches the file
  // before the first write, so a history that cannot be read from the start leaves an existing
  // file as it was.
  const auto write = [&] {
    if (begun) {
      files.append_file(path, piece);
    } else {
      files.replace_file(path, piece);
      begun = true;
    }
    piece.clear();
  };
  const bool read = history.each_event(query_of(args), [&](const HistoryEvent& event) {
    piece += history_csv({event}, false);
    ++written;
    if (piece.size() >= export_piece_bytes) write();
    return true;
  });
  if (!read) return Reply::error("Das Logbuch kann gerade nicht gelesen werden.");
  // Writes the rest that never reached the piece size. With no matching events this is the only
  // write and produces a file holding just the header.
  write();
  return Reply::ok(json{{"written", written}}.dump());
}

}  // namespace

void ChosenSavePaths::add(const std::string& path) {
  const std::lock_guard lock(mutex_);
  paths_.insert(path);
}

// Compares the exact text, so another spelling of the same file does not match. A path stays in
// the set, so one choice allows repeated exports to it.
bool ChosenSavePaths::contains(const std::string& path) {
  const std::lock_guard lock(mutex_);
  return paths_.contains(path);
}

std::string history_csv(const std::vector<HistoryEvent>& events, bool with_header) {
  std::string text = with_header ? "time,type,player,loc,detail\r\n" : "";
  for (const HistoryEvent& event : events) {
    // The time needs no escaping, as it holds no comma or quote. An unknown time leaves the first
    // column empty and the row starts with a comma.
    text += csv_time(event.time);
    // The order must match the header's columns; pointers spare copying the strings.
    for (const std::string* field : {&event.type, &event.player, &event.loc, &event.detail}) {
      text.push_back(',');
      append_csv_field(text, *field);
    }
    text += "\r\n";
  }
  return text;
}

// The handlers keep references to `history`, `followed` and `files`, which must outlive their use
// by the table. `chosen` is held as a shared pointer, so the set lives as long as the export
// handler does.
void add_history_commands(CommandTable& table, HistoryStore& history, FollowedLogs& followed,
                          FileSystem& files, const std::shared_ptr<ChosenSavePaths>& chosen) {
  table.add("history_keep", CommandThread::history, "history.keep",
            [&history, &followed](std::string_view args_json, const ReplyCallback& done) {
              done(keep(json::parse(args_json), history, followed));
            });
  using Run = Reply (*)(const json&, HistoryStore&);
  const struct {
    const char* name;
    const char* page_name;
    Run run;
  } commands[] = {{"history_sessions", "history.sessions", sessions},
                  {"history_days", "history.days", days},
                  {"history_events", "history.events", events},
                  {"history_clear", "history.clear", clear},
                  {"history_status", "history.status", status}};
  // A malformed argument (the page builds them) is answered by the table.
  for (const auto& [name, page_name, run] : commands) {
    // `run` is copied into the lambda because the array it comes from is gone once this function
    // returns.
    table.add(name, CommandThread::history, page_name,
              [run = run, &history](std::string_view args_json, const ReplyCallback& done) {
                done(run(json::parse(args_json), history));
              });
  }
  table.add("history_export", CommandThread::history, "history.export",
            [&history, &files, chosen](std::string_view args_json, const ReplyCallback& done) {
              done(export_csv(json::parse(args_json), history, files, *chosen));
            });
}

}  // namespace quorvane
