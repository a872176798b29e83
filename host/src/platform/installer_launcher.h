#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// Hands a downloaded, verified update to the system. On Windows it starts the
// installer the way the desktop opens a file (the shell's "open" verb, a normal
// window) without waiting for it; on Linux it runs the package manager and
// returns when the package is installed.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Windows: each argument is already escaped for the program's command line;
  // the command line is the arguments joined by single spaces. Throws
  // PlatformError when the program cannot be started or, on Linux, when the
  // installation failed or was refused; the text is for the page.
  virtual void launch(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// What this build installs: the release manifest's platform keys to look up,
// in order, and whether an update can be installed here at all.
struct InstallerPlatform {
  std::vector<std::string> manifest_keys;
  bool starts_installers = false;
  // Linux: the command that installs a Debian package file given after it.
  // Empty where updates come as installers to start (Windows).
  std::vector<std::string> package_install_command;
};

InstallerPlatform installer_platform();
std::unique_ptr<InstallerLauncher> make_installer_launcher();

}  // namespace quorvane
