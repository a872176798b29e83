#pragma once

#include <optional>
#include <string>

namespace quorvane {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The per-user application configuration folder joined with the application
  // id (Linux: the XDG config folder; Windows: roaming application data);
  // nullopt when the system cannot give it.
  virtual std::optional<std::string> application_config_folder() = 0;
  // The user's temporary folder.
  virtual std::string temporary_folder() = 0;
};

}  // namespace quorvane
