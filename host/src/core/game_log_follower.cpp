#include "game_log_follower.h"

#include <optional>
#include <utility>

#include "game_log_search.h"

namespace quorvane {

GameLogFollower::GameLogFollower(FollowedGameLog log, std::chrono::steady_clock::time_point now,
                                 std::size_t chunk_size)
    : files_(log.files),
      sink_(log.sink),
      reported_(log.reported),
      list_logs_(std::move(log.list_logs)),
      filter_(std::move(log.filter)),
      chunk_size_(chunk_size) {
  follow(std::move(log.path), now);
}

void GameLogFollower::use_filter(LineFilter filter) {
  filter_ = std::move(filter);
  tailer_->use_filter(filter_);
}

void GameLogFollower::follow(std::string path, std::chrono::steady_clock::time_point now) {
  path_ = std::move(path);
  tailer_.emplace(files_, sink_, reported_, path_, chunk_size_, filter_);
  last_growth_ = now;
  next_look_ = now;
  written_when_followed_.clear();
  if (!list_logs_) return;
  for (const std::string& log : list_logs_()) {
    if (const auto written = files_.last_written_ms(log)) written_when_followed_[log] = *written;
  }
}

void GameLogFollower::run_pass(std::chrono::steady_clock::time_point now) {
  const std::uint64_t before = tailer_->read_position();
  tailer_->run_pass();
  if (tailer_->read_position() != before) last_growth_ = now;
  if (!list_logs_ || now - last_growth_ < quiet_before_looking || now < next_look_) return;
  next_look_ = now + looking_interval;
  look_for_another_log(now);
}

void GameLogFollower::look_for_another_log(std::chrono::steady_clock::time_point now) {
  // A followed log moved away and not yet written anew has no time: any log
  // written since the watcher began following is later.
  const std::optional<std::int64_t> followed_written = files_.last_written_ms(path_);
  std::vector<std::string> written_since;
  for (std::string& log : list_logs_()) {
    if (log == path_) continue;
    const std::optional<std::int64_t> written = files_.last_written_ms(log);
    if (!written || (followed_written && *written <= *followed_written)) continue;
    const auto before = written_when_followed_.find(log);
    if (before != written_when_followed_.end() && *written <= before->second) continue;
    written_since.push_back(std::move(log));
  }
  const std::optional<std::string> next = pick_game_log(files_, written_since);
  if (!next) return;
  follow(*next, now);
  LogLineBatch notice;
  notice.switched_to = channel_of(path_);
  try {
    sink_.deliver(std::move(notice));
  } catch (...) {
    // A notice the page could not take is lost for it; following goes on.
  }
}

void StopSignal::request() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  requested_.notify_all();
}

bool StopSignal::rest(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  return requested_.wait_for(lock, period, [this] { return stop_; });
}

namespace {

// Stamps each batch with the reading of the log it belongs to.
class ReadingStamp final : public LogLineSink {
 public:
  explicit ReadingStamp(LogLineSink& sink) : sink_(sink), reading_(sink.reading_wanted()) {}
  void deliver(LogLineBatch batch) override {
    batch.reading = reading_;
    sink_.deliver(std::move(batch));
  }
  // True when the sink wants another reading than the one delivered so far,
  // which then becomes the one delivered.
  bool take_new_reading() {
    const std::uint64_t wanted = sink_.reading_wanted();
    if (wanted == reading_) return false;
    reading_ = wanted;
    return true;
  }

 private:
  LogLineSink& sink_;
  std::uint64_t reading_;
};

}  // namespace

void tail_game_log(StopSignal& stop, FollowedGameLog log, LineFilterSlot& later_filters) {
  ReadingStamp stamped(log.sink);
  const auto from_first_byte = [&](std::string path) {
    return FollowedGameLog{.files = log.files,
                           .sink = stamped,
                           .reported = log.reported,
                           .path = std::move(path),
                           .list_logs = log.list_logs,
                           .filter = log.filter};
  };
  std::optional<GameLogFollower> follower;
  follower.emplace(from_first_byte(log.path), std::chrono::steady_clock::now());
  do {
    if (auto later = later_filters.take()) {
      log.filter = std::move(*later);
      follower->use_filter(log.filter);
    }
    // A new reading starts as the watcher's first did, on the log followed now.
    if (stamped.take_new_reading()) {
      std::string followed = follower->path();
      follower.emplace(from_first_byte(std::move(followed)), std::chrono::steady_clock::now());
    }
    follower->run_pass(std::chrono::steady_clock::now());
  } while (!stop.rest(std::chrono::seconds(1)));
}

}  // namespace quorvane
