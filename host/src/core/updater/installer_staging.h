#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane::updater {

// Where an update's files go: the download, then the installer that is started.
class InstallerStaging {
 public:
  virtual ~InstallerStaging() = default;
  // Makes a new folder whose name begins with `folder_prefix` and answers it.
  // Throws PlatformError.
  virtual std::filesystem::path create_folder(std::string_view folder_prefix) = 0;
  // Removes a folder create_folder made, with all in it, as far as it can.
  virtual void discard(const std::filesystem::path& folder) = 0;
};

// New folders in the user's temporary folder (or in `base`, for tests).
class TemporaryFolderStaging final : public InstallerStaging {
 public:
  TemporaryFolderStaging();
  explicit TemporaryFolderStaging(std::filesystem::path base);
  std::filesystem::path create_folder(std::string_view folder_prefix) override;
  void discard(const std::filesystem::path& folder) override;

 private:
  std::filesystem::path base_;
};

}  // namespace quorvane::updater
