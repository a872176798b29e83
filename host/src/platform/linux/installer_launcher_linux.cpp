#include "../installer_launcher.h"
#include "../platform_error.h"

namespace quorvane {
namespace {

// No installer package exists for Linux yet, so there is nothing to start.
class NoInstallerLauncher final : public InstallerLauncher {
 public:
  void launch(const std::string&, const std::vector<std::string>&) override {
    throw PlatformError("Auf diesem System kann kein Installationsprogramm gestartet werden.");
  }
};

}  // namespace

InstallerPlatform installer_platform() { return {{"linux-x86_64"}, false}; }

std::unique_ptr<InstallerLauncher> make_installer_launcher() {
  return std::make_unique<NoInstallerLauncher>();
}

}  // namespace quorvane
