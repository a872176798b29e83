// The history store with a large session: keeps `events` events (default
// 1,000,000) in one session in line batches, then opens the file afresh as a
// new start would and times what the Logbuch asks first: a session's first page
// with its total, a page filtered by type, a text search, the last page, the
// sessions and the days. Run through bench/history-bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/history_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const types[] = {"jump_target", "jurisdiction", "loot",   "spawn",
                             "death",       "vehicle",      "notice", "disconnect"};
const char* const places[] = {"Area18", "Lorville", "Orison", "New Babbage", "Port Tressler"};

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::stol(argv[1]) : 1'000'000;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quorvane-history-bench-" + std::to_string(count));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "history.sqlite3").string();
  const quorvane::HistoryLog log{"0123456789abcdef", "/games/LIVE/Game.log", "LIVE"};
  // Spread over the last six weeks, as the chart shows them.
  const std::int64_t span_ms = std::int64_t{41} * 24 * 60 * 60 * 1000;
  const std::int64_t first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count() -
                                span_ms;
  const std::int64_t step_ms = span_ms / std::max(count, 1L);
  {
    quorvane::HistoryStore history(path);
    const auto start = Clock::now();
    std::vector<quorvane::HistoryEvent> batch;
    for (long i = 0; i < count; ++i) {
      const auto offset = static_cast<std::uint64_t>(i) * 160 + 159;
      const std::string type = types[i % 8];
      batch.push_back({log.fp + ":" + std::to_string(offset) + ":" + type, offset, type,
                       first_ms + i * step_ms, "Kestrel_Vos", places[i % 5],
                       "Stanton " + std::to_string(i % 997)});
      // About what one 1-MiB chunk of a log makes: some hundred events.
      if (batch.size() == 500 || i + 1 == count) {
        history.keep(log, batch);
        batch.clear();
      }
    }
    const double took = ms_since(start);
    std::printf("keep: %ld events in batches of 500: %.0f ms, %.0f events/s\n", count, took,
                static_cast<double>(count) / took * 1000);
  }
  std::printf("file: %.1f MB (+ WAL %.1f MB)\n",
              static_cast<double>(std::filesystem::file_size(path)) / 1e6,
              std::filesystem::exists(path + "-wal")
                  ? static_cast<double>(std::filesystem::file_size(path + "-wal")) / 1e6
                  : 0.0);

  // As after a restart: the file opened anew by the first question.
  quorvane::HistoryStore history(path);
  const auto timed = [&](const char* what, const quorvane::HistoryQuery& query, std::size_t from) {
    const auto start = Clock::now();
    const quorvane::HistoryPage page = history.events(query, from, 200);
    std::printf("%-34s %8.1f ms  (%zu shown of %lld)\n", what, ms_since(start), page.events.size(),
                static_cast<long long>(page.total));
  };
  timed("first page + total (opens file):", {log.fp, {}, ""}, 0);
  timed("first page + total again:", {log.fp, {}, ""}, 0);
  timed("type filter (loot, death):", {log.fp, {"loot", "death"}, ""}, 0);
  timed("text search \"new bab\":", {log.fp, {}, "new bab"}, 0);
  timed("last page:", {log.fp, {}, ""}, static_cast<std::size_t>(count > 200 ? count - 200 : 0));
  auto start = Clock::now();
  const auto sessions = history.sessions(50, std::nullopt);
  std::printf("%-34s %8.1f ms  (%zu sessions)\n", "sessions:", ms_since(start), sessions.size());
  start = Clock::now();
  const auto days = history.days(42);
  std::printf("%-34s %8.1f ms  (%zu days)\n", "days (42):", ms_since(start), days.size());
  std::filesystem::remove_all(folder);
  return 0;
}
