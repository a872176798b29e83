/*
 * Works out retries and waits from times the caller passes in; nothing here sleeps or reads a
 * clock.
 */
#include "web_view_recovery.h"

#include <algorithm>

namespace quorvane {

bool WebViewCreationRetry::transient(HRESULT result, bool old_copy_ending) {
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) return old_copy_ending;
  return result == HRESULT_FROM_WIN32(ERROR_BUSY) || result == E_ABORT;
}

std::optional<std::chrono::milliseconds> WebViewCreationRetry::after_failure(HRESULT result,
                                                                             Clock::time_point now,
                                                                             bool old_copy_ending) {
  if (!first_failure_) first_failure_ = now;
  // If attempts fail at once, failures at 0, 0.1, 0.3, 0.7 s get pauses of 100, 200, 400, 800 ms;
  // the one at 9.1 s still gets 2 s, the one at 11.1 s none.
  if (transient(result, old_copy_ending) && now - *first_failure_ < transient_for) {
    const auto pause = next_pause_;
    next_pause_ = std::min(next_pause_ * 2, longest_pause);
    return pause;
  }
  if (page_loaded_) return std::chrono::milliseconds(pause_after_load);
  return std::nullopt;
}

void WebViewCreationRetry::succeeded() {
  first_failure_.reset();
  next_pause_ = first_pause;
}

std::chrono::milliseconds OldBrowserExit::left(Clock::time_point now) const {
  if (!deadline_ || now >= *deadline_) return std::chrono::milliseconds(0);
  // Rounded up, so that 0.4 ms left gives 1 ms, not a zero that means go.
  return std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now);
}

bool UnresponsiveRenderer::reported(Clock::time_point now) {
  // Reports every 5 s from 0 return true at 30 s; a 16 s gap restarts the count.
  if (!since_ || now - last_report_ > answered_after_gap) since_ = now;
  last_report_ = now;
  if (now - *since_ < given_up_after) return false;
  since_.reset();
  return true;
}

}  // namespace quorvane
