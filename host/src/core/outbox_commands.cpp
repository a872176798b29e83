/*
 * Turns the page's JSON arguments into calls on the shared outbox and its results back into JSON
 * replies. Each handler changes or reads the outbox first and gathers the counts afterwards, so
 * the reply reflects that call, including a write that has just failed. One table ties the
 * handlers to their command names.
 */
#include "outbox_commands.h"

#include <nlohmann/json.hpp>

#include "json_integer.h"

namespace quorvane {

namespace {

using nlohmann::json;

json counts(ReportOutbox& outbox, bool with_dropped) {
  json answer{{"pending", outbox.pending()}};
  // Reading this count resets it to zero, so it is taken only for replies that pass it on.
  if (with_dropped) answer["dropped"] = outbox.take_dropped();
  if (const std::optional<std::string> error = outbox.save_error()) answer["unsaved"] = *error;
  return answer;
}

Reply add(const json& args, ReportOutbox& outbox) {
  std::vector<OutgoingReport> reports;
  // All reports are parsed before the outbox is touched: if the third of three lacks its "rid",
  // `at` throws and none is added.
  for (const json& report : args.at("reports")) {
    reports.push_back({report.at("rid").get<std::string>(), report.at("path").get<std::string>(),
                       report.at("body").get<std::string>()});
  }
  std::optional<LogPosition> reported;
  // A missing "reported" and an explicit null both leave the log positions as they are.
  if (const auto found = args.find("reported"); found != args.end() && !found->is_null()) {
    reported = LogPosition{found->at("log").get<std::string>(),
                           json_integer_at<std::uint64_t>(*found, "offset")};
  }
  outbox.add(reports, reported);
  return Reply::ok(counts(outbox, true).dump());
}

Reply remove(const json& args, ReportOutbox& outbox) {
  outbox.remove(args.at("rids").get<std::vector<std::string>>());
  // Without "dropped", the count stays in the outbox for the next add or oldest reply.
  return Reply::ok(counts(outbox, false).dump());
}

Reply oldest(const json& args, ReportOutbox& outbox) {
  json reports = json::array();
  for (const OutgoingReport& report : outbox.oldest(json_integer_at<std::size_t>(args, "count"))) {
    reports.push_back({{"rid", report.rid}, {"path", report.path}, {"body", report.body}});
  }
  // Must follow `outbox.oldest`, which retries a failed write: "unsaved" then tells how that retry
  // ended.
  json answer = counts(outbox, true);
  answer["reports"] = std::move(reports);
  return Reply::ok(answer.dump());
}

}  // namespace

void add_outbox_commands(CommandTable& table, ReportOutbox& outbox) {
  using Run = Reply (*)(const json&, ReportOutbox&);
  const struct {
    const char* name;
    const char* page_name;
    Run run;
  } commands[] = {{"outbox_add", "outbox.add", add},
                  {"outbox_remove", "outbox.remove", remove},
                  {"outbox_oldest", "outbox.oldest", oldest}};
  // A malformed argument (the page builds them) is answered by the table.
  for (const auto& [name, page_name, run] : commands) {
    // The handler pointer is copied because `commands` ends with this function; `outbox` is held
    // by reference and must outlive the table's use of it.
    table.add(name, CommandThread::worker, page_name,
              [run = run, &outbox](std::string_view args_json, const ReplyCallback& done) {
                done(run(json::parse(args_json), outbox));
              });
  }
}

}  // namespace quorvane
