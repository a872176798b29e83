#include "report_outbox.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "../platform/platform_error.h"
#include "json_integer.h"

namespace quorvane {

namespace {

using nlohmann::json;

// Gone lines may outnumber the live ones by this much before the file is
// replaced by its live content.
constexpr std::size_t gone_lines_tolerated = 1000;

// The journal's first line. A later layout gets a version of its own.
constexpr const char* format_name = "quorvane-outbox";
constexpr int format_version = 1;

const std::string& format_line() {
  static const std::string line =
      json{{"format", format_name}, {"version", format_version}}.dump() + '\n';
  return line;
}

// dump() escapes line feeds inside the body, so a record is always one line; read_journal() and
// the line count in write() depend on that.
std::string added_line(const OutgoingReport& report, std::int64_t made_ms) {
  return json{{"rid", report.rid}, {"path", report.path}, {"body", report.body}, {"made", made_ms}}
             .dump() +
         '\n';
}

std::string gone_line(const std::string& rid) { return json{{"gone", rid}}.dump() + '\n'; }

std::string position_line(const LogPosition& position) {
  return json{{"log", position.log}, {"offset", position.offset}}.dump() + '\n';
}

}  // namespace

std::int64_t ReportOutbox::system_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ReportOutbox::ReportOutbox(FileSystem& files, std::string path, Clock clock)
    : files_(files), path_(std::move(path)), clock_(std::move(clock)) {}

void ReportOutbox::add(const std::vector<OutgoingReport>& reports,
                       const std::optional<LogPosition>& reported) {
  std::lock_guard lock(mutex_);
  load_once();
  std::string journal;
  const std::int64_t now = clock_();
  for (const OutgoingReport& report : reports) {
    if (sequence_of_.contains(report.rid)) continue;
    const std::string line = added_line(report, now);
    journal += line;
    keep(report, now, line.size());
  }
  if (reported && keep_reported(*reported)) journal += position_line(*reported);
  enforce_bounds(&journal);
  write(journal);
}

void ReportOutbox::remove(const std::vector<std::string>& rids) {
  std::lock_guard lock(mutex_);
  load_once();
  std::string journal;
  for (const std::string& rid : rids) forget(rid, &journal);
  write(journal);
}

std::vector<OutgoingReport> ReportOutbox::oldest(std::size_t count) {
  std::lock_guard lock(mutex_);
  load_once();
  write({});
  std::vector<OutgoingReport> reports;
  for (auto it = waiting_.begin(); it != waiting_.end() && reports.size() < count; ++it) {
    reports.push_back(it->second.report);
  }
  return reports;
}

std::size_t ReportOutbox::pending() {
  std::lock_guard lock(mutex_);
  load_once();
  return waiting_.size();
}

std::size_t ReportOutbox::take_dropped() {
  std::lock_guard lock(mutex_);
  load_once();
  return std::exchange(dropped_, 0);
}

std::optional<std::string> ReportOutbox::save_error() {
  std::lock_guard lock(mutex_);
  load_once();
  return save_error_;
}

std::uint64_t ReportOutbox::reported_up_to(const std::string& log) {
  std::lock_guard lock(mutex_);
  load_once();
  for (const LogPosition& position : reported_) {
    if (position.log == log) return position.offset;
  }
  return 0;
}

std::uint64_t ReportOutbox::take_over(const std::string& earlier, const std::string& log) {
  std::lock_guard lock(mutex_);
  load_once();
  const auto found = std::find_if(reported_.begin(), reported_.end(),
                                  [&](const LogPosition& kept) { return kept.log == earlier; });
  if (found == reported_.end()) return 0;
  const std::uint64_t offset = found->offset;
  reported_.erase(found);
  keep_reported({log, offset});
  // The journal has no line that forgets a position: the earlier name leaves
  // the file with a rewrite (tried again at the next write when it fails).
  rewrite();
  return offset;
}

bool ReportOutbox::keep_reported(const LogPosition& position) {
  if (!reported_.empty() && reported_.back() == position) return false;
  std::erase_if(reported_, [&](const LogPosition& kept) { return kept.log == position.log; });
  reported_.push_back(position);
  if (reported_.size() > max_reported_logs) reported_.erase(reported_.begin());
  return true;
}

void ReportOutbox::load_once() {
  if (loaded_) return;
  loaded_ = true;
  const std::optional<std::string> text = read_file_bounded();
  // No file, or none to be read (not a regular one): the first write puts the
  // journal there, format line first.
  if (text) {
    read_journal(*text);
  } else {
    file_stale_ = true;
  }
  const std::size_t dropped_before = dropped_;
  enforce_bounds(nullptr);
  if ((text && file_stale_) || dropped_ != dropped_before) rewrite();
}

std::optional<std::string> ReportOutbox::read_file_bounded() {
  if (!files_.is_file(path_)) return std::nullopt;
  const std::unique_ptr<OpenFile> file = files_.open_for_tail(path_);
  if (!file) return std::nullopt;
  std::string text;
  std::string buffer(std::size_t{1} << 16, '\0');
  while (text.size() < max_file_bytes) {
    const std::size_t room = std::min(buffer.size(), max_file_bytes - text.size());
    const std::optional<std::size_t> count = file->read(buffer.data(), room);
    if (!count) return std::nullopt;
    if (*count == 0) return text;
    text.append(buffer.data(), *count);
  }
  // More than the outbox ever writes: what was read is kept and the rest cut
  // off by the rewrite.
  file_stale_ = true;
  return text;
}

void ReportOutbox::read_journal(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    apply_line(text.substr(start, end - start), start == 0);
    ++lines_in_file_;
  }
  bytes_in_file_ = start;
  // A last line without its line feed is one a crash cut short; a file without
  // the format line is rewritten with it.
  if (start < text.size() || start == 0) file_stale_ = true;
}

void ReportOutbox::apply_line(std::string_view line, bool first) {
  // Every record is one object on its line: anything else is skipped unparsed
  // (a failed parse is costly to tell, and a torn or damaged file may hold
  // many such lines).
  if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
    file_stale_ = true;
    return;
  }
  const json record = json::parse(line, nullptr, false);
  try {
    if (record.contains("rid")) {
      keep({record.at("rid").get<std::string>(), record.at("path").get<std::string>(),
            record.at("body").get<std::string>()},
           json_integer_at<std::int64_t>(record, "made"), line.size() + 1);
    } else if (record.contains("format")) {
      // Only in the first line; a version this one does not know is read as far
      // as its records are known and rewritten as this version.
      if (!first || record.at("format").get<std::string>() != format_name ||
          json_integer<int>(record.at("version")) != format_version) {
        file_stale_ = true;
      }
    } else if (record.contains("gone")) {
      forget(record.at("gone").get<std::string>(), nullptr);
    } else if (record.contains("log")) {
      keep_reported(
          {record.at("log").get<std::string>(), json_integer_at<std::uint64_t>(record, "offset")});
    } else {
      file_stale_ = true;
    }
  } catch (const json::exception&) {
    // Not a whole record (or not JSON at all, which `record` then says): skipped,
    // and the file is rewritten without it.
    file_stale_ = true;
  }
  if (first && !record.contains("format")) file_stale_ = true;
}

void ReportOutbox::keep(OutgoingReport report, std::int64_t made_ms, std::size_t line_bytes) {
  if (sequence_of_.contains(report.rid)) return;
  const std::uint64_t sequence = next_sequence_++;
  sequence_of_.emplace(report.rid, sequence);
  waiting_.emplace(sequence, Waiting{std::move(report), made_ms, line_bytes});
  kept_bytes_ += line_bytes;
}

void ReportOutbox::enforce_bounds(std::string* journal) {
  const std::int64_t oldest_kept = clock_() - max_age_ms;
  while (!waiting_.empty() && (waiting_.size() > max_reports || kept_bytes_ > max_kept_bytes ||
                               waiting_.begin()->second.made_ms < oldest_kept)) {
    forget(std::string(waiting_.begin()->second.report.rid), journal);
    ++dropped_;
  }
}

void ReportOutbox::forget(const std::string& rid, std::string* journal) {
  const auto found = sequence_of_.find(rid);
  if (found == sequence_of_.end()) return;
  const auto waiting = waiting_.find(found->second);
  kept_bytes_ -= waiting->second.line_bytes;
  waiting_.erase(waiting);
  sequence_of_.erase(found);
  if (journal) *journal += gone_line(rid);
}

void ReportOutbox::write(const std::string& journal) {
  if (file_stale_) {
    // Also with nothing new to write while an earlier write failed: the disk may
    // have room again.
    if (!journal.empty() || save_error_) rewrite();
    return;
  }
  if (journal.empty()) return;
  try {
    files_.append_file(path_, journal);
    lines_in_file_ += static_cast<std::size_t>(std::count(journal.begin(), journal.end(), '\n'));
    bytes_in_file_ += journal.size();
  } catch (const PlatformError& error) {
    // Absorbed on purpose: the reports stay in memory, save_error tells the page,
    // and the next write that succeeds replaces the file whole.
    file_stale_ = true;
    save_error_ = error.what();
    return;
  }
  if (lines_in_file_ > 2 * waiting_.size() + gone_lines_tolerated ||
      bytes_in_file_ > kept_bytes_ + max_kept_bytes) {
    rewrite();
  }
}

void ReportOutbox::rewrite() {
  std::string text = format_line();
  for (const LogPosition& position : reported_) text += position_line(position);
  for (const auto& [sequence, waiting] : waiting_)
    text += added_line(waiting.report, waiting.made_ms);
  try {
    files_.replace_file(path_, text);
  } catch (const PlatformError& error) {
    // Absorbed on purpose, as in write(): tried again at the next write.
    file_stale_ = true;
    save_error_ = error.what();
    return;
  }
  file_stale_ = false;
  save_error_.reset();
  lines_in_file_ = 1 + reported_.size() + waiting_.size();
  bytes_in_file_ = text.size();
}

}  // namespace quorvane
