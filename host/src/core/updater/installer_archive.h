#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::updater {

// Copies the first ".exe" or ".msi" file of the ZIP archive at `archive` to
// `destination_stem` with that extension added, and answers the extension
// ("exe" or "msi", lower case): only that one file is ever written, at a name
// the caller chose. nullopt, with nothing left written, when the archive cannot
// be read, holds no such file, or any entry's name would leave the folder it
// is unpacked into (an absolute path, a drive, "..", a stream name).
std::optional<std::string> unpack_installer(const std::filesystem::path& archive,
                                            const std::filesystem::path& destination_stem);

}  // namespace quorvane::updater
