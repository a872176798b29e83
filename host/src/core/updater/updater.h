#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../platform/http_client.h"
#include "../../platform/installer_launcher.h"
#include "../../platform/process_control.h"
#include "../serial_worker.h"
#include "../updater_facility.h"
#include "installer_staging.h"
#include "manifest.h"

namespace quorvane::updater {

struct UpdaterConfig {
  std::string endpoint;    // must be an https address
  std::string public_key;  // base64 of the minisign public key text
  std::string running_version;
  std::string product_name;
  std::vector<std::string> platform_keys;  // looked up in the manifest in this order
  bool starts_installers = true;           // false where no update can be installed
  // Linux: installs a Debian package file given after it; empty on Windows,
  // where updates are installers to start.
  std::vector<std::string> package_install_command;
  std::vector<std::string> start_arguments;  // handed back to the program by the installer
  std::optional<std::string> system_root;    // SYSTEMROOT, for msiexec
  // Far above any real installer; a download beyond it is refused.
  std::uint64_t max_installer_bytes = std::uint64_t{512} << 20;
};

// Far above any real release manifest.
inline constexpr std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;

// The deployment's updater settings (endpoint, key, version, product name)
// with what the platform and the running process add.
UpdaterConfig deployment_updater_config(const InstallerPlatform& platform,
                                        std::vector<std::string> start_arguments,
                                        std::optional<std::string> system_root);

// Checks the crew server for a newer signed release and hands its installer
// over. Both operations run on the updater's one worker thread, in the order
// they were asked for, and answer from there; every
// failure answers an error text that the page drops silently, after nothing
// was written or started.
class Updater final : public UpdaterFacility {
 public:
  Updater(UpdaterConfig config, HttpClient& http, InstallerLauncher& launcher,
          ProcessControl& process, InstallerStaging& staging);
  // Waits for the operation that runs; one still waiting is dropped unanswered.
  ~Updater() override;

  void check(ReplyCallback done) override;
  void download_and_install(ReplyCallback done) override;

 private:
  struct OfferedUpdate {
    Version version;
    InstallerEntry entry;
  };

  std::optional<ReleaseManifest> fetch_newer_release();
  void install(const OfferedUpdate& update);
  void run_in_background(ReplyCallback done, std::function<Reply()> work);

  UpdaterConfig config_;
  HttpClient& http_;
  InstallerLauncher& launcher_;
  ProcessControl& process_;
  InstallerStaging& staging_;

  std::mutex mutex_;
  std::optional<OfferedUpdate> offered_;
  SerialWorker worker_;  // last: it goes first, before what its operations use
};

}  // namespace quorvane::updater
