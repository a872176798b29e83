#pragma once

#include "command_table.h"
#include "report_outbox.h"

namespace quorvane {

// The page's commands on the outbox, run on the command worker:
//   outbox_add {"reports":[{"rid","path","body"}...], "reported":{"log","offset"}?}
//     -> {"pending":N,"dropped":N}
//   outbox_remove {"rids":[...]} -> {"pending":N}
//   outbox_oldest {"count":N} -> {"reports":[...],"pending":N,"dropped":N}
// "dropped" counts the reports the bounds have dropped since it was last told.
void add_outbox_commands(CommandTable& table, ReportOutbox& outbox);

}  // namespace quorvane
