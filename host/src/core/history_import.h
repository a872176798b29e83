#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../platform/file_system.h"
#include "history_store.h"
#include "line_filter.h"
#include "log_line_sink.h"

namespace quorvane {

// A batch of an old log's lines on its way to the page's parser.
struct ImportedLines {
  HistoryLog log;
  // This log's place among the import's logs, from 1, and how many there are.
  std::size_t index = 0;
  std::size_t count = 0;
  // Its lines and where each ends in the log (`lines.end.log`: its fingerprint);
  // none in a log's last batch.
  LogLineBatch lines;
  bool last = false;
};

// Where an import's output goes: the window's page, or standard output.
class HistoryImportSink {
 public:
  virtual ~HistoryImportSink() = default;
  // A "history-lines" batch. `taken` runs once the page has taken it, from any
  // thread, or never when no page takes it any more.
  virtual void deliver_lines(ImportedLines batch, std::function<void()> taken) = 0;
  // A "history-import" event: its payload, compact JSON.
  virtual void deliver_progress(std::string payload_json) = 0;
};

// Reads old game logs into the history on a thread of its own: each log through
// the tailer (its decoder and fingerprint, as when it was followed), its lines
// handed to the page, whose parser makes events of them and keeps those. Only
// a few batches are with the page at a time, so memory stays flat however many
// and however large the logs; a log already read in whole is skipped, and so
// are a file over 1 GiB and one that is no text, each with the reason in the
// summary. Progress goes out a few times a second; the summary once the page
// has taken every batch.
class HistoryImport {
 public:
  static constexpr std::uint64_t max_log_bytes = std::uint64_t{1} << 30;
  static constexpr int max_batches_with_page = 2;
  // Where old logs lie when the pilot names none: the backups folders beside
  // the game's logs. Looked for on the import's thread.
  using DefaultFolders = std::function<std::vector<std::string>()>;

  HistoryImport(ReadableFileSystem& files, HistoryStore& history, HistoryImportSink& sink,
                DefaultFolders default_folders);
  // Cancels an import under way and waits for its thread.
  ~HistoryImport();
  HistoryImport(const HistoryImport&) = delete;
  HistoryImport& operator=(const HistoryImport&) = delete;

  // Starts reading `paths` (folders: their *.log files; files), or the default
  // folders when there are none; false while an import runs.
  bool start(std::vector<std::string> paths, LineFilter filter);
  // Ends the import under way after the batch it is at; no-op when none runs.
  void cancel();

  // What an import shares with the page's confirmations, which may come after
  // it ended: how many batches the page holds, and whether to stop.
  struct Flow {
    std::mutex mutex;
    std::condition_variable changed;
    int with_page = 0;
    bool cancelled = false;
    // The program ends: no page will take anything any more.
    bool closing = false;
  };

 private:
  void run(std::vector<std::string> paths, const LineFilter& filter,
           const std::shared_ptr<Flow>& flow);

  ReadableFileSystem& files_;
  HistoryStore& history_;
  HistoryImportSink& sink_;
  DefaultFolders default_folders_;
  std::mutex mutex_;
  std::shared_ptr<Flow> flow_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The folders an import looks into when none is named: "logbackups" beside each
// of `game_logs`, each once.
std::vector<std::string> backup_folders_of(ReadableFileSystem& files,
                                           const std::vector<std::string>& game_logs);

}  // namespace quorvane
