#include "updater.h"

#include <nlohmann/json.hpp>

#include <app_info.h>

#include "../../platform/platform_error.h"
#include "file_kind.h"
#include "installer_archive.h"
#include "installer_command.h"
#include "minisign.h"

namespace quorvane::updater {
namespace {

// Ends the update flow; its text goes to the page, which shows nothing.
class UpdateFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != scheme[i]) return false;
  }
  return true;
}

HttpResponse fetch(HttpClient& http, const std::string& url, const char* accept,
                   std::uint64_t max_bytes, const UpdaterConfig& config) {
  if (!is_https(url)) throw UpdateFailed("update address is not https: " + url);
  HttpResponse response =
      http.get(url,
               {{"Accept", accept},
                {"User-Agent", config.product_name + "-Updater/" + config.running_version}},
               max_bytes);
  if (response.status < 200 || response.status > 299) {
    throw UpdateFailed("update server answered status " + std::to_string(response.status));
  }
  return response;
}

void verify_download(const UpdaterConfig& config, const InstallerEntry& entry,
                     std::string_view file) {
  const auto key = read_public_key(config.public_key);
  if (!key) throw UpdateFailed("the configured update key is not a minisign public key");
  const auto signature = read_signature(entry.signature);
  if (!signature) throw UpdateFailed("the update signature cannot be read");
  if (!verify_signature(*key, *signature, file)) {
    throw UpdateFailed("the update is not signed with the configured key");
  }
}

struct Installer {
  InstallerKind kind;
  std::string bytes;
};

Installer installer_from(std::string file) {
  switch (file_kind(file)) {
    case FileKind::debian_package:
      return {InstallerKind::debian_package, std::move(file)};
    case FileKind::executable:
      return {InstallerKind::executable, std::move(file)};
    case FileKind::msi_package:
      return {InstallerKind::msi_package, std::move(file)};
    case FileKind::zip_archive: {
      auto archived = find_installer_in_archive(file);
      if (!archived) throw UpdateFailed("the update archive holds no usable installer");
      return {archived->extension == "msi" ? InstallerKind::msi_package : InstallerKind::executable,
              std::move(archived->bytes)};
    }
    case FileKind::unknown:
      break;
  }
  throw UpdateFailed("the update is no installer of a known kind");
}

const char* installer_extension(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::msi_package:
      return ".msi";
    case InstallerKind::debian_package:
      return ".deb";
    case InstallerKind::executable:
      break;
  }
  return ".exe";
}

InstallerCommand package_command(const std::vector<std::string>& install_command,
                                 const std::string& package_path) {
  std::vector<std::string> arguments(install_command.begin() + 1, install_command.end());
  arguments.push_back(package_path);
  return {install_command.front(), std::move(arguments)};
}

}  // namespace

UpdaterConfig deployment_updater_config(const InstallerPlatform& platform,
                                        std::vector<std::string> start_arguments,
                                        std::optional<std::string> system_root) {
  return {std::string(app_info::updater_endpoint),
          std::string(app_info::updater_public_key),
          std::string(app_info::version),
          std::string(app_info::product_name),
          platform.manifest_keys,
          platform.starts_installers,
          platform.package_install_command,
          std::move(start_arguments),
          std::move(system_root)};
}

Updater::Updater(UpdaterConfig config, HttpClient& http, InstallerLauncher& launcher,
                 ProcessControl& process, InstallerStaging& staging)
    : config_(std::move(config)),
      http_(http),
      launcher_(launcher),
      process_(process),
      staging_(staging) {}

Updater::~Updater() = default;

void Updater::check(ReplyCallback done) {
  run_in_background(std::move(done), [this] {
    {
      // Only the latest check's offer may be installed, even when it fails.
      std::lock_guard lock(mutex_);
      offered_.reset();
    }
    auto release = fetch_newer_release();
    std::lock_guard lock(mutex_);
    if (!release) return Reply::ok("null");
    offered_ = OfferedUpdate{release->version, *release->entry};
    const nlohmann::json update = {
        {"available", true},
        {"version", release->version.to_string()},
        {"body", release->notes ? nlohmann::json(*release->notes) : nlohmann::json(nullptr)}};
    return Reply::ok(update.dump());
  });
}

void Updater::download_and_install(ReplyCallback done) {
  run_in_background(std::move(done), [this] {
    std::optional<OfferedUpdate> update;
    {
      std::lock_guard lock(mutex_);
      update = offered_;
    }
    if (!update) throw UpdateFailed("no update has been offered");
    install(*update);
    return Reply::ok("null");
  });
}

// nullopt when there is no newer release for this platform.
std::optional<ReleaseManifest> Updater::fetch_newer_release() {
  const HttpResponse response =
      fetch(http_, config_.endpoint, "application/json", max_manifest_bytes, config_);
  if (response.status == 204) return std::nullopt;
  auto release = read_manifest(response.body, config_.platform_keys);
  if (!release) throw UpdateFailed("the update manifest is not valid");
  const auto running = parse_version(config_.running_version);
  if (!running) throw UpdateFailed("the running version is not a semantic version");
  if (!release->entry || compare_versions(release->version, *running) <= 0) return std::nullopt;
  // Asking the pilot for an update this build can never start would only fail after consent,
  // at every start of the program.
  if (!config_.starts_installers) return std::nullopt;
  return release;
}

void Updater::install(const OfferedUpdate& update) {
  HttpResponse download = fetch(http_, update.entry.url, "application/octet-stream",
                                config_.max_installer_bytes, config_);
  if (const auto length = download.header("Content-Length");
      length && *length != std::to_string(download.body.size())) {
    throw UpdateFailed("the update download is incomplete");
  }
  // Nothing of the download is written or run before this check.
  verify_download(config_, update.entry, download.body);

  const Installer installer = installer_from(std::move(download.body));
  // A package goes to the package manager, an installer is started: each only
  // where the system has that way.
  const bool is_package = installer.kind == InstallerKind::debian_package;
  if (is_package == config_.package_install_command.empty()) {
    throw UpdateFailed("the update is of a kind this system does not install");
  }
  const std::string version = update.version.to_string();
  const std::string path = staging_.write_installer(
      config_.product_name + '-' + version + "-updater-",
      config_.product_name + '-' + version + "-installer" + installer_extension(installer.kind),
      installer.bytes);
  const InstallerCommand command =
      is_package ? package_command(config_.package_install_command, path)
                 : installer_command(installer.kind, path, config_.start_arguments,
                                     config_.system_root);
  try {
    launcher_.launch(command.program, command.arguments);
  } catch (const PlatformError&) {
    // The program keeps running unchanged, so the unused installer goes.
    staging_.discard(path);
    throw;
  }
  if (is_package) {
    // Installed while the program ran; the page restarts it into the new version.
    staging_.discard(path);
    return;
  }
  process_.exit(0);
}

void Updater::run_in_background(ReplyCallback done, std::function<Reply()> work) {
  worker_.post([done = std::move(done), work = std::move(work)] {
    Reply reply;
    // Every failure of the update flow ends here, as an error text the page drops.
    try {
      reply = work();
    } catch (const std::exception& failure) {
      reply = Reply::error(failure.what());
    }
    done(std::move(reply));
  });
}

}  // namespace quorvane::updater
