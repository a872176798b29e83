#include "log_tailer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "moved_log.h"

namespace quorvane {

namespace {

// 64-bit FNV-1a as 16 hex digits: short, stable, and enough to tell one
// session's log from another's.
std::string fingerprint_of(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string fingerprint_of(std::uint64_t file_id) {
  std::string bytes;
  for (int shift = 0; shift < 64; shift += 8) {
    bytes.push_back(static_cast<char>((file_id >> shift) & 0xFF));
  }
  return fingerprint_of(bytes);
}

}  // namespace

void keep_passing_lines(LogLineBatch& batch, const LineFilter& filter) {
  if (filter.passes_all()) return;
  std::size_t kept = 0;
  std::size_t kept_reported = 0;
  for (std::size_t line = 0; line < batch.lines.size(); ++line) {
    if (!filter.passes(batch.lines[line])) continue;
    if (line < batch.already_reported) ++kept_reported;
    if (kept != line) {
      batch.lines[kept] = std::move(batch.lines[line]);
      batch.line_ends[kept] = batch.line_ends[line];
    }
    ++kept;
  }
  batch.lines.resize(kept);
  batch.line_ends.resize(kept);
  batch.already_reported = kept_reported;
}

LogTailer::LogTailer(ReadableFileSystem& files, LogLineSink& sink, ReportedLogPosition& reported,
                     std::string path, std::size_t chunk_size, LineFilter filter)
    : files_(files),
      sink_(sink),
      reported_(reported),
      filter_(std::move(filter)),
      path_(std::move(path)),
      chunk_(chunk_size) {}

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
  const std::optional<std::uint64_t> file_id = file->file_id();
  const bool same_file = file_id && file_id_ && *file_id == *file_id_;
  // Another file under the name: the game moved the log away and began a new
  // one, which may begin as the old one did and be longer already. Shorter than
  // what was taken: replaced, or cut short. Otherwise, where the file's
  // identity tells nothing, the log is still the one being followed only while
  // it begins as that one did, which its size alone cannot tell.
  if (position_ > 0 &&
      ((file_id && file_id_ && !same_file) || size < position_ || !begins_as_followed(*file))) {
    // The same file emptied in place and written anew has no old end to read.
    if (!same_file) finish_moved_log();
    start_over();
  }
  if (position_ == 0) file_id_ = file_id;
  if (size > position_) read_new_bytes(*file, size);
}

// The lines the game wrote after the last pass, just before it moved the log
// (a crash and an immediate relaunch), are read from where it went.
void LogTailer::finish_moved_log() {
  const std::unique_ptr<OpenFile> moved =
      open_moved_log(files_, {path_, head_, file_id_, position_});
  if (!moved) return;
  const std::optional<std::uint64_t> size = moved->size();
  if (size && *size > position_) read_new_bytes(*moved, *size);
}

bool LogTailer::begins_as_followed(OpenFile& file) {
  if (position_ == 0) return true;
  std::string first(head_.size(), '\0');
  std::size_t have = 0;
  if (!file.seek(0)) return true;
  while (have < first.size()) {
    const std::optional<std::size_t> count = file.read(first.data() + have, first.size() - have);
    // A failed read tells nothing: the log is taken as the same, as after a
    // failed open, and the read behind the position tries again.
    if (!count) return true;
    if (*count == 0) break;
    have += *count;
  }
  return have == first.size() && first == head_;
}

void LogTailer::start_over() {
  position_ = 0;
  decoder_.reset();
  head_.clear();
  fingerprint_.clear();
  file_id_.reset();
  reported_up_to_ = 0;
}

// Reads to the current end, which may lie beyond `size` when the game wrote in
// the meantime. The position moves behind each chunk once its lines are handed
// on; a failed seek or read leaves it there, so the next pass goes on from the
// first byte not yet taken and no line is sent twice.
void LogTailer::read_new_bytes(OpenFile& file, std::uint64_t size) {
  if (!file.seek(position_)) return;
  for (;;) {
    const std::optional<std::size_t> count = file.read(chunk_.data(), chunk_.size());
    if (!count || *count == 0) return;
    const std::string_view bytes(chunk_.data(), *count);
    if (fingerprint_.empty()) take_fingerprint(bytes, size);
    take_chunk(bytes);
  }
}

// `bytes` continue the first bytes gathered so far; a line is complete only
// behind the first line feed, so the fingerprint is known before any line is.
void LogTailer::take_fingerprint(std::string_view bytes, std::uint64_t size) {
  const std::string_view wanted = bytes.substr(0, fingerprint_bytes - first_line_bytes());
  const std::size_t line_feed = wanted.find('\n');
  // The line feed stays in the head: a first line that goes on is another log's.
  head_.append(wanted.substr(0, line_feed == std::string_view::npos ? line_feed : line_feed + 1));
  if (line_feed == std::string_view::npos && head_.size() < fingerprint_bytes) return;
  const std::string first_line =
      fingerprint_of(std::string_view(head_).substr(0, first_line_bytes()));
  // The game often begins two sessions' logs with the same line: the file's
  // identity tells them apart.
  fingerprint_ = file_id_ ? first_line + fingerprint_of(*file_id_) : first_line;
  std::uint64_t reported = reported_.reported_up_to(fingerprint_);
  // Older versions knew a log by its first line alone: the log they were
  // following takes over what they reported of it, and no later log can.
  if (reported == 0 && fingerprint_ != first_line) {
    const std::uint64_t earlier = reported_.reported_up_to(first_line);
    if (earlier > 0 && earlier <= size) reported = reported_.take_over(first_line, fingerprint_);
  }
  // A log now shorter than what was reported of it was cut and written anew
  // in place: none of it has been reported.
  reported_up_to_ = reported <= size ? reported : 0;
}

std::size_t LogTailer::first_line_bytes() const {
  return !head_.empty() && head_.back() == '\n' ? head_.size() - 1 : head_.size();
}

void LogTailer::take_chunk(std::string_view bytes) {
  const std::uint64_t start = position_;
  LogLineBatch batch;
  std::vector<std::size_t> ends;
  std::size_t cut_lines = 0;
  // Reported positions lie behind a line feed, so a split there ends a line.
  const std::size_t reported_bytes =
      start < reported_up_to_
          ? static_cast<std::size_t>(std::min<std::uint64_t>(reported_up_to_ - start, bytes.size()))
          : 0;
  if (reported_bytes > 0) {
    cut_lines += decoder_.feed(bytes.substr(0, reported_bytes), batch.lines, &ends);
    batch.already_reported = batch.lines.size();
  }
  const std::size_t reported_ends = ends.size();
  cut_lines += decoder_.feed(bytes.substr(reported_bytes), batch.lines, &ends);
  batch.line_ends.reserve(ends.size());
  for (std::size_t line = 0; line < ends.size(); ++line) {
    batch.line_ends.push_back(start + ends[line] + (line < reported_ends ? 0 : reported_bytes));
  }
  for (std::size_t cut = 0; cut < cut_lines; ++cut) {
    std::fprintf(stderr, "%s: a line longer than %zu bytes was cut there; its rest is skipped\n",
                 path_.c_str(), LogLineDecoder::default_max_line_bytes);
  }
  position_ += bytes.size();
  keep_passing_lines(batch, filter_);
  if (batch.lines.empty()) return;
  // Behind the last line feed; a chunk without one ended a line by cutting it,
  // and what is left of that line is skipped.
  const std::size_t line_feed = bytes.rfind('\n');
  batch.end = {fingerprint_,
               start + (line_feed == std::string_view::npos ? bytes.size() : line_feed + 1)};
  batch.path = path_;
  hand_on(std::move(batch));
}

void LogTailer::hand_on(LogLineBatch batch) {
  try {
    sink_.deliver(std::move(batch));
  } catch (...) {
    // A batch the page could not take is lost for it; following the log goes on.
  }
}

}  // namespace quorvane
