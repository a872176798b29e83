#include "updater.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include <app_info.h>

#include "../../platform/platform_error.h"
#include "file_kind.h"
#include "installer_archive.h"
#include "installer_command.h"
#include "minisign.h"
#include "utf8_path.h"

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

constexpr const char* not_signed_text = "the update is not signed with the configured key";

// The headers of a request to the update server, which is asked only over https.
HttpHeaders request_headers(const std::string& url, const char* accept,
                            const UpdaterConfig& config) {
  if (!is_https(url)) throw UpdateFailed("update address is not https: " + url);
  return {{"Accept", accept},
          {"User-Agent", config.product_name + "-Updater/" + config.running_version}};
}

void require_success(int status) {
  if (status < 200 || status > 299) {
    throw UpdateFailed("update server answered status " + std::to_string(status));
  }
}

// The installer as it arrives: only a successful answer's body, written to its
// file piece by piece and hashed on the way, so memory stays flat whatever its
// size. Its first bytes are kept: they tell its kind.
class InstallerDownload final : public HttpResponseSink {
 public:
  explicit InstallerDownload(const std::filesystem::path& path)
      : file_(path, std::ios::binary | std::ios::trunc) {
    if (!file_) throw PlatformError(unsaved_text);
  }

  void begin(const HttpResponseHead& head) override {
    require_success(head.status);
    content_length_ = head.header("Content-Length");
  }

  void append(std::string_view piece) override {
    if (first_bytes_.size() < kind_bytes) {
      first_bytes_.append(piece.substr(0, kind_bytes - first_bytes_.size()));
    }
    digest_.update(piece);
    file_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!file_) throw PlatformError(unsaved_text);
    size_ += piece.size();
  }

  // Once the answer has ended: the file holds all of it, or this throws.
  void finish() {
    if (content_length_ && *content_length_ != std::to_string(size_)) {
      throw UpdateFailed("the update download is incomplete");
    }
    file_.close();
    if (!file_) throw PlatformError(unsaved_text);
  }

  FileDigest::Value digest() { return digest_.finish(); }
  std::string_view first_bytes() const { return first_bytes_; }

 private:
  static constexpr const char* unsaved_text = "Das Update konnte nicht gespeichert werden.";
  static constexpr std::size_t kind_bytes = 64;  // more than file_kind looks at

  std::ofstream file_;
  std::optional<std::string> content_length_;
  FileDigest digest_;
  std::string first_bytes_;
  std::uint64_t size_ = 0;
};

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw PlatformError("Das Update konnte nicht gelesen werden.");
  return bytes;
}

struct Installer {
  InstallerKind kind;
  std::filesystem::path path;
};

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

// The verified download under its installer's name (`stem` and the kind's
// extension), or, when it is an archive, the installer unpacked from it.
Installer place_installer(const std::filesystem::path& download, std::string_view first_bytes,
                          const std::filesystem::path& stem) {
  InstallerKind kind = InstallerKind::executable;
  switch (file_kind(first_bytes)) {
    case FileKind::debian_package:
      kind = InstallerKind::debian_package;
      break;
    case FileKind::executable:
      break;
    case FileKind::msi_package:
      kind = InstallerKind::msi_package;
      break;
    case FileKind::zip_archive: {
      const auto extension = unpack_installer(download, stem);
      if (!extension) throw UpdateFailed("the update archive holds no usable installer");
      std::filesystem::remove(download);
      kind = *extension == "msi" ? InstallerKind::msi_package : InstallerKind::executable;
      return {kind, std::filesystem::path(stem) += installer_extension(kind)};
    }
    case FileKind::unknown:
      throw UpdateFailed("the update is no installer of a known kind");
  }
  auto path = std::filesystem::path(stem) += installer_extension(kind);
  std::filesystem::rename(download, path);
  return {kind, path};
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
      http_.get(config_.endpoint, request_headers(config_.endpoint, "application/json", config_),
                max_manifest_bytes);
  require_success(response.status);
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
  const auto key = read_public_key(config_.public_key);
  if (!key) throw UpdateFailed("the configured update key is not a minisign public key");
  const auto signature = read_signature(update.entry.signature);
  if (!signature) throw UpdateFailed("the update signature cannot be read");
  // The global signature needs no file: one the key's holder did not make
  // fetches nothing.
  if (!made_with_key(*key, *signature)) throw UpdateFailed(not_signed_text);
  const HttpHeaders headers =
      request_headers(update.entry.url, "application/octet-stream", config_);

  const std::string name = config_.product_name + '-' + update.version.to_string();
  const std::filesystem::path folder = staging_.create_folder(name + "-updater-");
  bool is_package = false;
  try {
    const std::filesystem::path download = folder / path_from_utf8(name + "-download");
    InstallerDownload body(download);
    http_.stream(update.entry.url, headers, config_.max_installer_bytes, body);
    body.finish();
    // An "Ed" signature covers the file's bytes, which Ed25519 checks only
    // whole: that form is read back, within the installer limit. Only the key's
    // holder can have made the signature (checked above), so a hostile server
    // cannot pick that form at will.
    const bool verified = signature->prehashed
                              ? verify_signature(*key, *signature, body.digest())
                              : verify_signature(*key, *signature, read_whole(download));
    // Nothing of the download is unpacked or run before this check.
    if (!verified) throw UpdateFailed(not_signed_text);

    const Installer installer =
        place_installer(download, body.first_bytes(), folder / path_from_utf8(name + "-installer"));
    // A package goes to the package manager, an installer is started: each only
    // where the system has that way.
    is_package = installer.kind == InstallerKind::debian_package;
    if (is_package == config_.package_install_command.empty()) {
      throw UpdateFailed("the update is of a kind this system does not install");
    }
    const std::string path = utf8_of(installer.path);
    const InstallerCommand command =
        is_package
            ? package_command(config_.package_install_command, path)
            : installer_command(installer.kind, path, config_.start_arguments, config_.system_root);
    launcher_.launch(command.program, command.arguments);
  } catch (...) {
    // A refused or failed update, or an installer that could not be started,
    // leaves nothing behind and the program running unchanged.
    staging_.discard(folder);
    throw;
  }
  if (is_package) {
    // Installed while the program ran; the page restarts it into the new version.
    staging_.discard(folder);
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
