#pragma once

#include <string_view>

namespace quorvane::updater {

enum class FileKind { zip_archive, executable, msi_package, debian_package, unknown };

// Tells a downloaded installer's kind by its first bytes.
FileKind file_kind(std::string_view bytes);

}  // namespace quorvane::updater
