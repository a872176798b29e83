#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

enum class InstanceStart { first, handed_over, handover_failed };

struct InstanceClaim {
  InstanceStart start;
  // handover_failed: why the running copy did not take this start.
  std::string failure;
};

// One copy of the program per Windows logon, found by `application_id`: a named
// mutex in the session's namespace says that a copy runs, and a message-only
// window of that copy takes the later starts. Call on the UI thread, before any
// window exists.
// first: this process is the copy; `on_later_start` runs on this thread (from
// its message loop) each time the program is started again.
// handed_over: another copy runs and was given this start's arguments and
// working folder (which it ignores); this process should end with 0.
// handover_failed: another copy runs but did not take the start (it hangs, is
// ending, or refused the message), so its window was not brought forward; this
// process should still end, as a second copy must not start.
InstanceClaim claim_program_instance(std::wstring_view application_id,
                                     std::function<void()> on_later_start);

// Gives the claim up, so that a copy started from now on becomes the running one
// instead of handing over to this ending one (a relaunch). Safe without a claim.
void release_program_instance();

}  // namespace quorvane
