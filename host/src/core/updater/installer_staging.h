#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::updater {

// Where a verified installer is written before it is started.
class InstallerStaging {
 public:
  virtual ~InstallerStaging() = default;
  // Writes `bytes` as `file_name` into a new folder whose name begins with
  // `folder_prefix`, and answers the file's path (UTF-8). Throws PlatformError,
  // leaving nothing behind.
  virtual std::string write_installer(std::string_view folder_prefix, std::string_view file_name,
                                      std::string_view bytes) = 0;
  // Removes the folder write_installer made for this path, as far as it can.
  virtual void discard(const std::string& installer_path) = 0;
};

// New folders in the user's temporary folder (or in `base`, for tests).
class TemporaryFolderStaging final : public InstallerStaging {
 public:
  TemporaryFolderStaging();
  explicit TemporaryFolderStaging(std::filesystem::path base);
  std::string write_installer(std::string_view folder_prefix, std::string_view file_name,
                              std::string_view bytes) override;
  void discard(const std::string& installer_path) override;

 private:
  std::filesystem::path base_;
};

}  // namespace quorvane::updater
