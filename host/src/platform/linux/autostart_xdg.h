#pragma once

#include <string>
#include <string_view>

#include "../autostart.h"

namespace quorvane {

// Start with the desktop session through an XDG autostart entry. The entry's
// presence is the registration; Hidden=true or X-GNOME-Autostart-enabled=false
// (how session managers switch an entry off) reads as off.
class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::string entry_path, std::string program_path);
  bool is_enabled() override;
  void enable() override;
  void disable() override;

 private:
  std::string entry_path_;
  std::string program_path_;
};

// The Exec value for a program started without arguments: the path in double
// quotes, then one space, escaped for a desktop entry's command line.
std::string autostart_exec_value(std::string_view program_path);

}  // namespace quorvane
