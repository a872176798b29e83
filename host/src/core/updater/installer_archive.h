#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::updater {

struct ArchivedInstaller {
  std::string extension;  // "exe" or "msi", lower case
  std::string bytes;
};

// The first ".exe" or ".msi" file of a ZIP archive, read in memory: only that
// file is ever written, and only by the caller. nullopt when the archive cannot
// be read, holds no such file, or any entry's name would leave the folder it
// is unpacked into (an absolute path, a drive, "..", a stream name).
std::optional<ArchivedInstaller> find_installer_in_archive(std::string_view archive);

}  // namespace quorvane::updater
