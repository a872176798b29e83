#pragma once

#include <stdexcept>

namespace quorvane {

// A platform call that failed in a way the caller must know about. Its text is
// meant for the user (it may reach the page as an error text).
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvane
