#include "report_outbox.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "../platform/platform_error.h"

namespace quorvane {

namespace {

using nlohmann::json;

// Gone lines may outnumber the live ones by this much before the file is
// replaced by its live content.
constexpr std::size_t gone_lines_tolerated = 1000;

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
    journal += added_line(report, now);
    keep(report, now);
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

std::uint64_t ReportOutbox::reported_up_to(const std::string& log) {
  std::lock_guard lock(mutex_);
  load_once();
  for (const LogPosition& position : reported_) {
    if (position.log == log) return position.offset;
  }
  return 0;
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
  if (const std::optional<std::string> text = files_.read_file(path_)) read_journal(*text);
  const std::size_t dropped_before = dropped_;
  enforce_bounds(nullptr);
  if (file_stale_ || dropped_ != dropped_before) rewrite();
}

void ReportOutbox::read_journal(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    apply_line(text.substr(start, end - start));
    ++lines_in_file_;
  }
  // A last line without its line feed is one a crash cut short.
  if (start < text.size()) file_stale_ = true;
}

void ReportOutbox::apply_line(std::string_view line) {
  const json record = json::parse(line, nullptr, false);
  try {
    if (record.contains("rid")) {
      keep({record.at("rid").get<std::string>(), record.at("path").get<std::string>(),
            record.at("body").get<std::string>()},
           record.at("made").get<std::int64_t>());
    } else if (record.contains("gone")) {
      forget(record.at("gone").get<std::string>(), nullptr);
    } else if (record.contains("log")) {
      keep_reported({record.at("log").get<std::string>(), record.at("offset").get<std::uint64_t>()});
    } else {
      file_stale_ = true;
    }
  } catch (const json::exception&) {
    // Not a whole record (or not JSON at all, which `record` then says): skipped,
    // and the file is rewritten without it.
    file_stale_ = true;
  }
}

void ReportOutbox::keep(OutgoingReport report, std::int64_t made_ms) {
  if (sequence_of_.contains(report.rid)) return;
  const std::uint64_t sequence = next_sequence_++;
  sequence_of_.emplace(report.rid, sequence);
  waiting_.emplace(sequence, Waiting{std::move(report), made_ms});
}

void ReportOutbox::enforce_bounds(std::string* journal) {
  const std::int64_t oldest_kept = clock_() - max_age_ms;
  while (!waiting_.empty() &&
         (waiting_.size() > max_reports || waiting_.begin()->second.made_ms < oldest_kept)) {
    forget(std::string(waiting_.begin()->second.report.rid), journal);
    ++dropped_;
  }
}

void ReportOutbox::forget(const std::string& rid, std::string* journal) {
  const auto found = sequence_of_.find(rid);
  if (found == sequence_of_.end()) return;
  waiting_.erase(found->second);
  sequence_of_.erase(found);
  if (journal) *journal += gone_line(rid);
}

void ReportOutbox::write(const std::string& journal) {
  if (journal.empty()) return;
  if (file_stale_) {
    rewrite();
    return;
  }
  try {
    files_.append_file(path_, journal);
    lines_in_file_ += static_cast<std::size_t>(std::count(journal.begin(), journal.end(), '\n'));
  } catch (const PlatformError&) {
    // Absorbed on purpose: a full or read-only disk keeps the reports for this run
    // only. The next write that succeeds replaces the file whole.
    file_stale_ = true;
    return;
  }
  if (lines_in_file_ > 2 * waiting_.size() + gone_lines_tolerated) rewrite();
}

void ReportOutbox::rewrite() {
  std::string text;
  for (const LogPosition& position : reported_) text += position_line(position);
  for (const auto& [sequence, waiting] : waiting_)
    text += added_line(waiting.report, waiting.made_ms);
  try {
    files_.replace_file(path_, text);
  } catch (const PlatformError&) {
    // Absorbed on purpose, as in write(): tried again at the next write.
    file_stale_ = true;
    return;
  }
  file_stale_ = false;
  lines_in_file_ = reported_.size() + waiting_.size();
}

}  // namespace quorvane
