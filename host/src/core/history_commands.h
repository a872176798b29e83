#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "../platform/file_system.h"
#include "command_table.h"
#include "followed_logs.h"
#include "history_store.h"

namespace quorvane {

// The files the pilot chose in the save dialog during this run: the only ones
// an export may write, so that no page script can have the host write
// elsewhere. Thread-safe.
class ChosenSavePaths {
 public:
  void add(const std::string& path);
  bool contains(const std::string& path);

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

// The page's commands on the history, run on the history's own worker, so that
// the history is never the reason a report waits:
//   history_keep {"log":{"fp","path","channel"},"events":[{"rid","offset","type",
//     "time","player","loc","detail"}...]} -> {"kept":N,"notice":null|text}
//   history_sessions {"limit"?,"before"?} -> [{"fp","channel","path","first","last",
//     "handles":[...],"counts":{type:N},"total"}...]
//   history_days {"days"?} -> [{"day","counts":{type:N}}...]
//   history_events {"fp","types"?,"text"?,"from"?,"limit"?} -> {"total","events":[...]}
//   history_export {"fp","types"?,"text"?,"path"} -> {"written":N}
//   history_clear {} -> null
//   history_status {} -> {"events","sessions","dropped","state","notice"}
// A live event's log comes by its fingerprint alone: its file and channel are
// those `followed` read it from.
void add_history_commands(CommandTable& table, HistoryStore& history, FollowedLogs& followed,
                          FileSystem& files, const std::shared_ptr<ChosenSavePaths>& chosen);

// `events` as the export's CSV text, the header first when `with_header`.
std::string history_csv(const std::vector<HistoryEvent>& events, bool with_header);

}  // namespace quorvane
