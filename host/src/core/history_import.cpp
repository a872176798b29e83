#include "history_import.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "game_log_search.h"
#include "log_tailer.h"

namespace quorvane {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t read_piece_bytes = std::size_t{1} << 20;
// A log's first bytes tell text from not: a game log has no control bytes but
// tab and line ends; a file where more than one in twenty is one is not a log.
constexpr std::size_t sniffed_bytes = std::size_t{64} * 1024;
constexpr auto progress_interval = std::chrono::milliseconds(250);
constexpr auto cancelled_wait = std::chrono::seconds(5);

bool ends_with_log(std::string_view name) {
  if (name.size() < 4) return false;
  std::string end(name.substr(name.size() - 4));
  std::transform(end.begin(), end.end(), end.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return end == ".log";
}

bool is_control_byte(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

std::string folder_of(std::string_view path) {
  const std::size_t name = path.find_last_of("/\\");
  return name == std::string_view::npos ? std::string() : std::string(path.substr(0, name));
}

// A backup's channel is the folder that holds its backups folder.
std::string imported_channel_of(const std::string& path) {
  std::string channel = channel_of(path);
  std::transform(channel.begin(), channel.end(), channel.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return channel == "logbackups" ? channel_of(folder_of(path)) : channel_of(path);
}

// Reads through `files`, but every read ends the file once `stop` is set: a
// tailer reading a long log then ends it at once.
class StoppableFile final : public OpenFile {
 public:
  StoppableFile(std::unique_ptr<OpenFile> file, const std::atomic<bool>& stop)
      : file_(std::move(file)), stop_(stop) {}
  std::optional<std::uint64_t> size() override { return file_->size(); }
  bool seek(std::uint64_t offset) override { return file_->seek(offset); }
  std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (stop_.load()) return 0;
    return file_->read(buffer, capacity);
  }
  std::optional<std::uint64_t> file_id() override { return file_->file_id(); }

 private:
  std::unique_ptr<OpenFile> file_;
  const std::atomic<bool>& stop_;
};

class StoppableFiles final : public ReadableFileSystem {
 public:
  StoppableFiles(ReadableFileSystem& files, const std::atomic<bool>& stop)
      : files_(files), stop_(stop) {}
  bool is_file(const std::string& path) override { return files_.is_file(path); }
  bool is_directory(const std::string& path) override { return files_.is_directory(path); }
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    return files_.list_directory(path);
  }
  std::optional<std::string> read_file(const std::string& path) override {
    return files_.read_file(path);
  }
  std::unique_ptr<OpenFile> open_for_tail(const std::string& path) override {
    std::unique_ptr<OpenFile> file = files_.open_for_tail(path);
    return file ? std::make_unique<StoppableFile>(std::move(file), stop_) : nullptr;
  }
  std::optional<std::int64_t> last_written_ms(const std::string& path) override {
    return files_.last_written_ms(path);
  }
  std::optional<std::string> resolved_path(const std::string& path) override {
    return files_.resolved_path(path);
  }
  std::string join_path(std::string_view folder, std::string_view name) override {
    return files_.join_path(folder, name);
  }

 private:
  ReadableFileSystem& files_;
  const std::atomic<bool>& stop_;
};

class NothingReported final : public ReportedLogPosition {
 public:
  std::uint64_t reported_up_to(const std::string&) override { return 0; }
  std::uint64_t take_over(const std::string&, const std::string&) override { return 0; }
};

struct Skipped {
  std::string path;
  std::string why;
};

// A log to read, as the survey found it.
struct OldLog {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t line_feeds = 0;
};

// The *.log files of `paths` in name order per folder, each file once.
std::vector<std::string> logs_in(ReadableFileSystem& files, const std::vector<std::string>& paths,
                                 std::vector<Skipped>& skipped) {
  std::vector<std::string> logs;
  std::set<std::string> seen;
  const auto add = [&](const std::string& path) {
    if (seen.insert(files.resolved_path(path).value_or(path)).second) logs.push_back(path);
  };
  for (const std::string& path : paths) {
    if (files.is_directory(path)) {
      std::optional<std::vector<std::string>> names = files.list_directory(path);
      if (!names) {
        skipped.push_back({path, "Ordner nicht lesbar"});
        continue;
      }
      std::sort(names->begin(), names->end());
      for (const std::string& name : *names) {
        const std::string file = files.join_path(path, name);
        if (ends_with_log(name) && files.is_file(file)) add(file);
      }
    } else if (files.is_file(path)) {
      add(path);
    } else {
      skipped.push_back({path, "nicht gefunden"});
    }
  }
  return logs;
}

}  // namespace

std::vector<std::string> backup_folders_of(ReadableFileSystem& files,
                                           const std::vector<std::string>& game_logs) {
  std::vector<std::string> folders;
  std::set<std::string> seen;
  for (const std::string& log : game_logs) {
    const std::string folder = files.join_path(folder_of(log), "logbackups");
    if (!files.is_directory(folder)) continue;
    if (seen.insert(files.resolved_path(folder).value_or(folder)).second) folders.push_back(folder);
  }
  return folders;
}

HistoryImport::HistoryImport(ReadableFileSystem& files, HistoryStore& history,
                             HistoryImportSink& sink, DefaultFolders default_folders)
    : files_(files), history_(history), sink_(sink), default_folders_(std::move(default_folders)) {}

HistoryImport::~HistoryImport() {
  {
    const std::lock_guard lock(mutex_);
    if (flow_) {
      const std::lock_guard flow_lock(flow_->mutex);
      flow_->closing = true;
    }
  }
  cancel();
  if (thread_.joinable()) thread_.join();
}

bool HistoryImport::start(std::vector<std::string> paths, LineFilter filter) {
  const std::lock_guard lock(mutex_);
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();
  // A fresh flow: a late confirmation of the last import counts for that one.
  flow_ = std::make_shared<Flow>();
  running_.store(true);
  thread_ = std::thread(
      [this, paths = std::move(paths), filter = std::move(filter), flow = flow_]() mutable {
        run(std::move(paths), filter, flow);
        running_.store(false);
      });
  return true;
}

void HistoryImport::cancel() {
  std::shared_ptr<Flow> flow;
  {
    const std::lock_guard lock(mutex_);
    flow = flow_;
  }
  if (!flow) return;
  {
    const std::lock_guard lock(flow->mutex);
    flow->cancelled = true;
  }
  flow->changed.notify_all();
}

namespace {

// One import's reading: the survey, then each log through a tailer of its own.
class ImportRun final : public LogLineSink {
 public:
  ImportRun(ReadableFileSystem& files, HistoryStore& history, HistoryImportSink& sink,
            const LineFilter& filter, std::shared_ptr<HistoryImport::Flow> flow)
      : files_(files),
        history_(history),
        sink_(sink),
        filter_(filter),
        flow_(std::move(flow)),
        stoppable_(files, stop_) {}

  void run(const std::vector<std::string>& paths) {
    const std::vector<std::string> found = logs_in(files_, paths, skipped_);
    for (const std::string& path : found) {
      if (cancelled()) break;
      survey(path);
    }
    for (std::size_t i = 0; i < logs_.size() && !cancelled(); ++i) read_log(i);
    finish();
  }

  // The tailer's batches of the log being read.
  void deliver(LogLineBatch batch) override {
    if (stop_.load()) return;
    if (log_.fp.empty()) {
      log_.fp = batch.end.log;
      if (history_.imported(log_.fp, logs_[index_].size)) {
        skipped_.push_back({log_.path, "schon eingelesen"});
        already_ = true;
        stop_.store(true);
        return;
      }
    }
    lines_done_ += batch.lines.size();
    keep_passing_lines(batch, filter_);
    if (!batch.lines.empty()) hand_on(std::move(batch), false);
    if (Clock::now() >= next_progress_) progress();
  }

 private:
  bool cancelled() {
    const std::lock_guard lock(flow_->mutex);
    return flow_->cancelled;
  }

  void skip(const std::string& path, const char* why) { skipped_.push_back({path, why}); }

  // Size, line feeds and whether it is text: one read through the log, which
  // also brings it into the system's cache for the reading proper.
  void survey(const std::string& path) {
    const std::unique_ptr<OpenFile> file = files_.open_for_tail(path);
    const std::optional<std::uint64_t> size = file ? file->size() : std::nullopt;
    if (!size) return skip(path, "nicht lesbar");
    if (*size > HistoryImport::max_log_bytes) return skip(path, "größer als 1 GiB");
    OldLog log{path, *size, 0};
    std::string piece(read_piece_bytes, '\0');
    // The head first, whole, to tell whether the file is text at all.
    std::size_t head = 0;
    while (head < sniffed_bytes) {
      const std::optional<std::size_t> count =
          file->read(piece.data() + head, sniffed_bytes - head);
      if (!count) return skip(path, "nicht lesbar");
      if (*count == 0) break;
      head += *count;
    }
    const auto control =
        std::count_if(piece.begin(), piece.begin() + static_cast<long>(head),
                      [](char c) { return is_control_byte(static_cast<unsigned char>(c)); });
    if (static_cast<std::size_t>(control) * 20 > head) return skip(path, "keine Textdatei");
    std::size_t count = head;
    for (;;) {
      log.line_feeds += static_cast<std::uint64_t>(
          std::count(piece.begin(), piece.begin() + static_cast<long>(count), '\n'));
      const std::optional<std::size_t> read = file->read(piece.data(), piece.size());
      if (!read) return skip(path, "nicht lesbar");
      if (*read == 0) break;
      count = *read;
    }
    lines_ += log.line_feeds;
    bytes_ += log.size;
    logs_.push_back(std::move(log));
    if (Clock::now() >= next_progress_) progress();
  }

  void read_log(std::size_t index) {
    index_ = index;
    log_ = {"", logs_[index].path, imported_channel_of(logs_[index].path)};
    already_ = false;
    stop_.store(false);
    const std::uint64_t lines_before = lines_done_;
    {
      NothingReported nothing;
      LogTailer tailer(stoppable_, *this, nothing, log_.path);
      tailer.run_pass();
    }
    // A log without one whole line has no fingerprint and nothing to keep.
    if (!already_ && !log_.fp.empty() && !cancelled() && hand_on({}, true)) {
      history_.mark_imported(log_, logs_[index].size);
    }
    // Lines of a log skipped as read in already count as done.
    if (already_) lines_done_ = lines_before + logs_[index].line_feeds;
    ++logs_done_;
    bytes_done_ += logs_[index].size;
    progress();
  }

  // Waits until the page holds fewer than its share of batches (or the import
  // is cancelled, which drops the batch), then hands this one on. False when
  // it was dropped.
  bool hand_on(LogLineBatch batch, bool last) {
    {
      std::unique_lock lock(flow_->mutex);
      flow_->changed.wait(lock, [this] {
        return flow_->cancelled || flow_->with_page < HistoryImport::max_batches_with_page;
      });
      if (flow_->cancelled) {
        stop_.store(true);
        return false;
      }
      ++flow_->with_page;
    }
    batch.end.log = log_.fp;
    sink_.deliver_lines({log_, index_ + 1, logs_.size(), std::move(batch), last}, [flow = flow_] {
      {
        const std::lock_guard lock(flow->mutex);
        --flow->with_page;
      }
      flow->changed.notify_all();
    });
    return true;
  }

  void progress() {
    next_progress_ = Clock::now() + progress_interval;
    sink_.deliver_progress(json{
        {"state", "progress"},
        {"logs", logs_.size()},
        {"logsDone", logs_done_},
        {"lines", std::max(lines_, lines_done_)},
        {"linesDone", lines_done_},
        {"bytes", bytes_},
        {"bytesDone",
         bytes_done_}}.dump());
  }

  // The summary, once the page has taken every batch handed to it; after a
  // cancel only for a while, as the page may be gone.
  void finish() {
    bool was_cancelled = false;
    {
      std::unique_lock lock(flow_->mutex);
      const auto all_taken = [this] { return flow_->with_page == 0; };
      flow_->changed.wait(lock, [&] { return flow_->cancelled || all_taken(); });
      was_cancelled = flow_->cancelled;
      if (was_cancelled && !flow_->closing) {
        flow_->changed.wait_for(lock, cancelled_wait, all_taken);
      }
    }
    json skipped = json::array();
    for (const Skipped& skip : skipped_)
      skipped.push_back({{"path", skip.path}, {"why", skip.why}});
    sink_.deliver_progress(json{
        {"state", was_cancelled ? "cancelled" : "done"},
        {"logs", logs_.size()},
        {"lines", lines_done_},
        {"skipped",
         std::move(skipped)}}.dump());
  }

  ReadableFileSystem& files_;
  HistoryStore& history_;
  HistoryImportSink& sink_;
  const LineFilter& filter_;
  std::shared_ptr<HistoryImport::Flow> flow_;
  // Set to end the tailer's reading of the log at hand.
  std::atomic<bool> stop_{false};
  StoppableFiles stoppable_;
  std::vector<OldLog> logs_;
  std::vector<Skipped> skipped_;
  std::size_t index_ = 0;
  HistoryLog log_;
  bool already_ = false;
  std::uint64_t lines_ = 0;
  std::uint64_t lines_done_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::size_t logs_done_ = 0;
  Clock::time_point next_progress_{};
};

}  // namespace

void HistoryImport::run(std::vector<std::string> paths, const LineFilter& filter,
                        const std::shared_ptr<Flow>& flow) {
  // Every failure of the file system is a skipped file; a failure to allocate
  // ends the import quietly rather than the program.
  try {
    if (paths.empty()) paths = default_folders_();
    ImportRun(files_, history_, sink_, filter, flow).run(paths);
  } catch (const std::exception&) {
    sink_.deliver_progress(
        json{{"state", "cancelled"}, {"logs", 0}, {"lines", 0}, {"skipped", json::array()}}.dump());
  }
}

}  // namespace quorvane
