#include "installer_staging.h"

#include <sodium.h>

#include "../../platform/platform_error.h"
#include "utf8_path.h"

namespace quorvane::updater {
namespace {

std::string random_suffix() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// A folder that did not exist before: an unpredictable name, and creation
// that fails when the name is taken.
std::filesystem::path create_new_folder(const std::filesystem::path& base,
                                        std::string_view prefix) {
  if (sodium_init() < 0) throw PlatformError("Kein Zufallsgenerator verfuegbar.");
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto folder = base / path_from_utf8(std::string(prefix) + random_suffix());
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) return folder;
    if (error) break;
  }
  throw PlatformError("Der Ordner fuer das Update konnte nicht angelegt werden.");
}

}  // namespace

// The system's temporary folder is looked up when an installer comes: a TMPDIR
// naming a folder that is gone must not keep the program from starting.
TemporaryFolderStaging::TemporaryFolderStaging() = default;

TemporaryFolderStaging::TemporaryFolderStaging(std::filesystem::path base)
    : base_(std::move(base)) {}

std::filesystem::path TemporaryFolderStaging::create_folder(std::string_view folder_prefix) {
  std::filesystem::path base = base_;
  if (base.empty()) {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error);
    if (error) throw PlatformError("Das Update konnte nicht gespeichert werden.");
  }
  return create_new_folder(base, folder_prefix);
}

void TemporaryFolderStaging::discard(const std::filesystem::path& folder) {
  std::error_code ignored;  // a leftover temporary folder harms nothing
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace quorvane::updater
