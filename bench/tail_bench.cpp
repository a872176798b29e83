// Replays one log file through the tailer in a single pass, as the watcher's
// first pass does at start-up, into a sink that only counts. Prints throughput
// and the process's resident memory before and at its peak. Run through
// bench/tail-bench, which generates the file and compares with `wc -l`.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/log_tailer.h"
#include "nothing_reported.h"
#include "platform/platform.h"

namespace {

class CountingSink : public quorvane::LogLineSink {
 public:
  void deliver(quorvane::LogLineBatch batch) override {
    ++batches;
    line_count += batch.lines.size();
  }
  std::size_t batches = 0;
  std::size_t line_count = 0;
};

// A field of /proc/self/status in kB (VmRSS: now, VmHWM: peak so far).
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tail_bench <log file>\n");
    return 2;
  }
  const std::unique_ptr<quorvane::FileSystem> files = quorvane::make_file_system();
  CountingSink sink;
  quorvane::testing::NothingReported nothing_reported;
  quorvane::LogTailer tailer(*files, sink, nothing_reported, argv[1]);
  const long idle_kb = status_kb("VmRSS");

  const auto start = std::chrono::steady_clock::now();
  tailer.run_pass();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  const double megabytes = static_cast<double>(tailer.read_position()) / 1e6;
  std::printf("tailer: %zu lines, %.1f MB in %.3f s: %.0f lines/s, %.0f MB/s (%zu batches)\n",
              sink.line_count, megabytes, took.count(),
              static_cast<double>(sink.line_count) / took.count(), megabytes / took.count(),
              sink.batches);
  std::printf("tailer memory: idle RSS %.1f MB, peak RSS %.1f MB (+%.1f MB)\n", idle_kb / 1024.0,
              status_kb("VmHWM") / 1024.0, (status_kb("VmHWM") - idle_kb) / 1024.0);
  std::printf("tailer seconds: %.6f\n", took.count());
  return 0;
}
