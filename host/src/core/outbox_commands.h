#pragma once

#include "command_table.h"
#include "report_outbox.h"

namespace quorvane {

// The page's commands on the outbox, run on the command worker:
//   outbox_add {"reports":[{"rid","path","body"}...], "reported":{"log","offset"}?}
//     -> {"pending":N,"dropped":N}
//   outbox_remove {"rids":[...]} -> {"pending":N}
//   outbox_oldest {"count":N} -> {"reports":[...],"pending":N,"dropped":N}
// "dropped" counts the reports the bounds have dropped since it was last told;
// "unsaved", only there while a write of the outbox file fails, says why.
// outbox_oldest tries that write again, also with a count of 0.
void add_outbox_commands(CommandTable& table, ReportOutbox& outbox);

}  // namespace quorvane
