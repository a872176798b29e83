#pragma once

#include <chrono>
#include <optional>

namespace quorvane {

// When to load the page again after the web view's process has died. Once the
// page has loaded, a dying process leaves the window showing its last frame,
// every light green, while nothing polls for MAYDAYs any more: the page is
// loaded again at once. One that dies again within a minute of the last waits a
// minute, so a page that cannot stay up costs one start of the web process a
// minute, not a core.
class CrashReload {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds repeat_delay{60};

  // The delay before the reload for a process death at `now`.
  std::chrono::seconds delay_after_death(Clock::time_point now) {
    const bool soon_again = last_death_ && now - *last_death_ < repeat_delay;
    last_death_ = now;
    return soon_again ? repeat_delay : std::chrono::seconds(0);
  }

 private:
  std::optional<Clock::time_point> last_death_;
};

}  // namespace quorvane
