#pragma once

namespace quorvane {

// Start with the desktop session. Failures throw PlatformError with a text for the user.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool is_enabled() = 0;
  virtual void enable() = 0;
  // A registration that does not exist is an error.
  virtual void disable() = 0;
};

}  // namespace quorvane
