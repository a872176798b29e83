#pragma once

#include <cstdint>
#include <string>

#include "core/reported_log_position.h"

namespace quorvane::testing {

// For a log no earlier run reported: every line of it is new.
class NothingReported final : public ReportedLogPosition {
 public:
  std::uint64_t reported_up_to(const std::string&) override { return 0; }
  std::uint64_t take_over(const std::string&, const std::string&) override { return 0; }
};

}  // namespace quorvane::testing
