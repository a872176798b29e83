#include "log_tailer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace quorvane {

LogTailer::LogTailer(FileSystem& files, LogLineSink& sink, std::string path, std::size_t chunk_size)
    : files_(files), sink_(sink), path_(std::move(path)), chunk_(chunk_size) {}

void LogTailer::run_pass() {
  try {
    follow_file();
  } catch (const std::exception&) {
    // Out of memory for a chunk's batch: the unfinished text is dropped and the
    // next pass goes on behind the bytes already taken.
    decoder_.reset();
  }
}

void LogTailer::follow_file() {
  // Missing (deleted and not yet re-created) or locked: try again next pass,
  // keeping the position and the unfinished line.
  const std::unique_ptr<OpenFile> file = files_.open_for_tail(path_);
  if (!file) return;

  // A failed size query counts as an empty file, which restarts a file that
  // had been read before.
  const std::uint64_t size = file->size().value_or(0);
  if (size < position_) {
    // Replaced by a new log or cut short: start over from its first byte.
    position_ = 0;
    decoder_.reset();
  }
  if (size > position_) read_new_bytes(*file);
}

// Reads to the current end, which may lie beyond `size` when the game wrote in
// the meantime. The position moves behind each chunk once its lines are handed
// on; a failed seek or read leaves it there, so the next pass goes on from the
// first byte not yet taken and no line is sent twice.
void LogTailer::read_new_bytes(OpenFile& file) {
  if (!file.seek(position_)) return;
  for (;;) {
    const std::optional<std::size_t> count = file.read(chunk_.data(), chunk_.size());
    if (!count || *count == 0) return;
    std::vector<std::string> lines;
    const std::size_t cut_lines = decoder_.feed(std::string_view(chunk_.data(), *count), lines);
    for (std::size_t cut = 0; cut < cut_lines; ++cut) {
      std::fprintf(stderr, "%s: a line longer than %zu bytes was cut there; its rest is skipped\n",
                   path_.c_str(), LogLineDecoder::default_max_line_bytes);
    }
    position_ += *count;
    if (!lines.empty()) hand_on(std::move(lines));
  }
}

void LogTailer::hand_on(std::vector<std::string> lines) {
  try {
    sink_.deliver(std::move(lines));
  } catch (...) {
    // A batch the page could not take is lost for it; following the log goes on.
  }
}

void tail_game_log(std::stop_token stop, FileSystem& files, LogLineSink& sink, std::string path) {
  LogTailer tailer(files, sink, std::move(path));
  std::mutex rest_guard;
  std::condition_variable_any rest;
  std::unique_lock lock(rest_guard);
  while (!stop.stop_requested()) {
    tailer.run_pass();
    rest.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
  }
}

}  // namespace quorvane
