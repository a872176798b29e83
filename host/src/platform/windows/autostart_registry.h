#pragma once

#include <string>

#include "../autostart.h"

namespace quorvane {

// Start at logon through the current user's registry: a text value in the Run
// key holding the quoted program path, and the start-up manager's approval
// value under StartupApproved\Run, where the user may have switched it off.
class RegistryAutostart final : public Autostart {
 public:
  // `value_name` names both values; `program_path` is the program file (UTF-8).
  RegistryAutostart(std::string value_name, std::string program_path);
  bool is_enabled() override;
  void enable() override;
  void disable() override;

 private:
  std::wstring value_name_;
  std::wstring program_path_;
};

}  // namespace quorvane
