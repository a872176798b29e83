#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

namespace quorvane {

// When to try again to make the web view after an attempt failed. Right after
// the browser process of an earlier copy has ended (a quick restart, the
// installer's start right after the old program ended, a crash) the profile is
// still held for a moment, and the creation fails as busy or aborted: such a
// failure is tried again with growing pauses for about ten seconds. An invalid
// state (the profile is in use by a browser started with other options) is
// tried again so only while an old copy of the program is still ending; else no
// later attempt mends it. Before the page has ever loaded, any other failure, or
// one that lasts, ends the start; once it has loaded, nothing ends the program:
// the attempts go on once a minute, as the page's own reloads do.
class WebViewCreationRetry {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds transient_for{10};
  static constexpr std::chrono::milliseconds first_pause{100};
  static constexpr std::chrono::milliseconds longest_pause{2000};
  static constexpr std::chrono::seconds pause_after_load{60};

  // Failures a later attempt can mend, while `old_copy_ending` says whether
  // another copy of the program is still running (ending).
  static bool transient(HRESULT result, bool old_copy_ending);

  // The pause before the next attempt after `result` failed at `now`, or
  // nullopt: the start has failed.
  std::optional<std::chrono::milliseconds> after_failure(HRESULT result, Clock::time_point now,
                                                         bool old_copy_ending = false);
  // The web view was made: the next failure starts afresh.
  void succeeded();
  // The page loaded once: from now on no failure ends the program.
  void page_loaded() { page_loaded_ = true; }
  bool page_has_loaded() const { return page_loaded_; }

 private:
  std::optional<Clock::time_point> first_failure_;
  std::chrono::milliseconds next_pause_ = first_pause;
  bool page_loaded_ = false;
};

// A web view whose browser process has ended is made again only once its
// environment says that every process of that browser has ended and released
// the profile (BrowserProcessExited): a new browser started on a profile still
// held fails, or finds it damaged. That word is waited for at most ten seconds;
// past that the creation's own retries take over.
class OldBrowserExit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds longest_wait{10};

  // The old browser began to end at `now`.
  void began(Clock::time_point now) { deadline_ = now + longest_wait; }
  // Its environment said it has ended.
  void ended() { deadline_.reset(); }
  // How much longer a creation due at `now` waits: zero once it may go.
  std::chrono::milliseconds left(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> deadline_;
};

// The web view reports a renderer that does not answer again every few seconds
// for as long as a script keeps it busy (a long replay of the log does). Only
// one that stays unresponsive for half a minute of reports is given up on, and
// a gap in the reports means it answered again in between.
class UnresponsiveRenderer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds given_up_after{30};
  static constexpr std::chrono::seconds answered_after_gap{15};

  // A report at `now`: true when the page should be loaded again.
  bool reported(Clock::time_point now);
  // The page was loaded again or replaced.
  void reset() { since_.reset(); }

 private:
  std::optional<Clock::time_point> since_;
  Clock::time_point last_report_{};
};

}  // namespace quorvane
