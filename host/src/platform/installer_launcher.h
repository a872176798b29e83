#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// Starts a downloaded, verified installer the way the desktop opens a file:
// the shell's "open" verb, a normal window, without waiting for it.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Each argument is already escaped for the program's command line; the
  // command line is the arguments joined by single spaces. Throws
  // PlatformError when the program cannot be started.
  virtual void launch(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// What this build installs: the release manifest's platform keys to look up,
// in order, and whether an installer can be started here at all.
struct InstallerPlatform {
  std::vector<std::string> manifest_keys;
  bool starts_installers = false;
};

InstallerPlatform installer_platform();
std::unique_ptr<InstallerLauncher> make_installer_launcher();

}  // namespace quorvane
