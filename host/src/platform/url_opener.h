#pragma once

#include <string>

namespace quorvane {

// Hands an address to the system's default handler without waiting for it.
// Throws PlatformError when the hand-off fails at once.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open_url(const std::string& url) = 0;
};

}  // namespace quorvane
