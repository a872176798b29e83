// Outbox file bytes → the reports waiting; whatever the outbox writes back
// (the file rewritten when it was torn, stale or unknown) reads as the same
// reports, in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/report_outbox.h"
#include "scripted_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file in memory, read the way the outbox reads a file on disk.
  quorvane::testing::ScriptedFileSystem files;
  files.content.assign(reinterpret_cast<const char*>(data), size);
  // A fixed clock: the age bound must not drop between the two readings.
  const auto clock = [] { return std::int64_t{1'700'000'000'000}; };
  quorvane::ReportOutbox first(files, "outbox.jsonl", clock);
  const std::vector<quorvane::OutgoingReport> read =
      first.oldest(quorvane::ReportOutbox::max_reports);
  if (read.size() != first.pending()) std::abort();
  // Nothing of what was read may be lost or changed by a write after it.
  first.add({}, quorvane::LogPosition{"fuzz", 1});
  quorvane::ReportOutbox again(files, "outbox.jsonl", clock);
  if (again.oldest(quorvane::ReportOutbox::max_reports) != read) std::abort();
  if (again.reported_up_to("fuzz") != 1) std::abort();
  return 0;
}
